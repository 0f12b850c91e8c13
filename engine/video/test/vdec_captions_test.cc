// Closed captions carried in the video: an H.264 clip made with ffmpeg gets
// an ATSC A/53 caption SEI message in front of every picture (written here,
// as a broadcast encoder would), and the decoder wrapper hands each
// picture's caption bytes to the demuxer's caption track with the picture's
// time, whether the track was made at open or selected when it appeared
// (with a seek back to the start).
#include "video/test/vdec_fixture.h"

#include <stdio.h>
#include <string.h>

#include "demux/packet.h"

namespace qov_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string &path)
{
    Bytes res;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return res;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        res.insert(res.end(), buf, buf + n);
    fclose(f);
    return res;
}

bool write_file(const std::string &path, const Bytes &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// The two caption byte pairs of picture n (no zero bytes, so the SEI needs
// no emulation prevention).
Bytes caption_pairs(int n)
{
    return {(uint8_t)(0x80 | n), (uint8_t)(0x40 + n), (uint8_t)(0xa0 + n), (uint8_t)(0x20 + n)};
}

// The cc_data() triplets as libavcodec exports them: marker, valid flag and
// type per pair.
Bytes caption_triplets(int n)
{
    Bytes p = caption_pairs(n);
    return {0xfc, p[0], p[1], 0xfd, p[2], p[3]};
}

// SEI NAL unit: user data registered by ITU-T T.35, ATSC "GA94" captions.
Bytes caption_sei(int n)
{
    Bytes payload = {0xb5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03, 0x40 | 2, 0xff};
    Bytes t = caption_triplets(n);
    payload.insert(payload.end(), t.begin(), t.end());
    payload.push_back(0xff);
    Bytes nal = {0x00, 0x00, 0x00, 0x01, 0x06, 0x04, (uint8_t)payload.size()};
    nal.insert(nal.end(), payload.begin(), payload.end());
    nal.push_back(0x80);
    return nal;
}

// The Annex B stream with a caption SEI before the first slice of every
// picture; the number of pictures.
int add_captions(const Bytes &in, Bytes *out)
{
    int pictures = 0;
    size_t n = 0;
    while (n + 3 < in.size()) {
        bool start = in[n] == 0 && in[n + 1] == 0 && in[n + 2] == 1;
        if (!start) {
            out->push_back(in[n++]);
            continue;
        }
        // A four-byte start code has its zero already copied.
        int type = in[n + 3] & 0x1f;
        bool first_slice = (type == 1 || type == 5) && n + 4 < in.size() && (in[n + 4] & 0x80);
        if (first_slice) {
            if (!out->empty() && out->back() == 0)
                out->pop_back();
            Bytes sei = caption_sei(pictures++);
            out->insert(out->end(), sei.begin(), sei.end());
            out->push_back(0);
        }
        out->insert(out->end(), in.begin() + n, in.begin() + n + 3);
        n += 3;
    }
    out->insert(out->end(), in.begin() + n, in.end());
    return pictures;
}

TEST(VdecCaptions, PictureCaptionsGoToTheCaptionTrack)
{
    TempDir dir("qov-vdec-cc");
    std::string raw = make_clip(dir.path, "plain.h264", "-c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -f h264");
    ASSERT_FALSE(raw.empty());
    Bytes with_cc;
    ASSERT_EQ(add_captions(read_file(raw), &with_cc), 25);
    ASSERT_TRUE(write_file(dir.path + "/cc.h264", with_cc));
    std::string file = dir.path + "/cc.mp4";
    ASSERT_EQ(qrb_test::ffmpeg_line("-r 25 -i '" + dir.path + "/cc.h264' -c copy '" + file + "'").status, 0);
    // ffmpeg sees the captions too.
    std::string probe = run("ffprobe -v error -show_frames -show_entries frame_side_data=side_data_type '" + file + "'");
    size_t seen = 0;
    for (size_t pos = probe.find("A53"); pos != std::string::npos; pos = probe.find("A53", pos + 1))
        seen++;
    ASSERT_EQ(seen, 25u) << probe;

    struct Case {
        const char *queue;  // vd-queue-enable
        bool at_open;       // sub-create-cc-track
    };
    for (Case c : {Case{"no", true}, Case{"yes", true}, Case{"no", false}, Case{"yes", false}}) {
        SCOPED_TRACE(std::string("decoder thread ") + c.queue + (c.at_open ? ", track made at open" : ""));
        VdecEnv env;
        env.set("vd-queue-enable", c.queue);
        env.set("sub-create-cc-track", c.at_open ? "yes" : "no");
        // The test selects the caption track while a decoder thread reads.
        ASSERT_TRUE(env.open_video(file, false, strcmp(c.queue, "yes") == 0));
        int streams = demux_get_num_stream(env.d);
        if (!c.at_open) {
            // The first caption makes the track; the player selects it and
            // plays from the start again.
            Images first;
            first.list = env.read_frames_n(1);
            ASSERT_EQ(first.list.size(), 1u);
        }
        ASSERT_EQ(demux_get_num_stream(env.d), 2);
        sh_stream *cc = demux_get_stream(env.d, 1);
        EXPECT_EQ(cc->type, SH_SUB);
        EXPECT_STREQ(cc->codec->codec, "eia_608");
        demuxer_select_track(env.d, cc, QV_NOPTS_VALUE, true);
        if (!c.at_open) {
            EXPECT_EQ(streams, 1);
            // Reset before seeking, so that a decoder thread cannot decode
            // (and feed captions of) packets between the two.
            qv_filter_reset(env.wrapper->f);
            ASSERT_TRUE(demux_seek(env.d, 0, DEMUX_SEEK_PRECISE));
        }
        Images got;
        bool eof = false;
        got.list = env.read_frames(&eof);
        EXPECT_TRUE(eof);
        ASSERT_EQ(got.list.size(), 25u);
        std::vector<demux_packet *> captions;
        demux_packet *pkt = nullptr;
        while (demux_read_packet_async(cc, &pkt) > 0 && pkt)
            captions.push_back(pkt);
        ASSERT_EQ(captions.size(), 25u);
        for (size_t n = 0; n < captions.size(); n++) {
            Bytes data(captions[n]->buffer, captions[n]->buffer + captions[n]->len);
            EXPECT_EQ(data, caption_triplets((int)n)) << "caption " << n;
            EXPECT_NEAR(captions[n]->pts, got.list[n]->pts, 1e-6) << "caption " << n;
            free_demux_packet(captions[n]);
        }
    }
}

}  // namespace
}  // namespace qov_test
