// The Matroska demuxer keeps the first packet of each H.264 (or codec-less)
// video track for the decoder's priming: the first block of the track among
// the first 100, its first lace with the content encodings undone.
#include <gtest/gtest.h>

#include "demux/packet.h"
#include "demux/test/mkv_builder.h"
#include "demux/test/mkv_env.h"

using namespace qov_test;

namespace {

Bytes payload(size_t n, int seed)
{
    Bytes b(n, '\0');
    for (size_t i = 0; i < n; i++)
        b[i] = (char)(0x40 + ((i * 5 + seed * 11) & 0x3f));
    return b;
}

TrackSpec video(int number, const char *codec, const Bytes &extra = Bytes())
{
    TrackSpec t;
    t.number = number;
    t.codec = codec;
    t.extra = el(0xE0, el_uint(0xB0, 64) + el_uint(0xBA, 48)) + extra;
    return t;
}

// Track 2: 8 kHz PCM, whose blocks come first.
TrackSpec audio()
{
    TrackSpec t;
    t.number = 2;
    t.type = 2;
    t.codec = "A_PCM/INT/LIT";
    t.extra = el(0xE1, el_float(0xB5, 8000) + el_uint(0x9F, 1) + el_uint(0x6264, 16));
    return t;
}

Bytes file_of(const TrackSpec &v, const Bytes &blocks)
{
    return mkv_file(el(0x1549A966, info(1000)) + el(0x1654AE6B, track_entry(v) + track_entry(audio())) +
                    cluster(0, blocks));
}

TEST(DemuxMkvFirstPacket, FirstLaceOfTheFirstBlockWithEncodingsUndone)
{
    const Bytes lace0 = payload(40, 1), lace1 = payload(30, 2);
    const Bytes strip("\x00\x00\x00\x01", 4);
    Bytes audio_blocks;
    for (int n = 0; n < 3; n++)
        audio_blocks += simple_block(2, (int16_t)n, true, 0, {payload(32, 10 + n)});
    Bytes many_audio_blocks;
    for (int n = 0; n < 100; n++)
        many_audio_blocks += simple_block(2, (int16_t)n, true, 0, {payload(32, n)});
    struct Case {
        const char *what;
        TrackSpec track;
        Bytes blocks;
        Bytes want;  // empty: no first packet
    };
    const Case cases[] = {
        {"h264 after other tracks' blocks, laced", video(1, "V_MPEG4/ISO/AVC"),
         audio_blocks + simple_block(1, 5, true, 1, {lace0, lace1}), lace0},
        {"h264 with header stripping", video(1, "V_MPEG4/ISO/AVC", compression(3, strip)),
         simple_block(1, 0, true, 0, {lace0}), strip + lace0},
        {"unknown codec", video(1, "V_NO/SUCH/CODEC"), simple_block(1, 0, true, 0, {lace0}), lace0},
        {"mpeg4: not primed", video(1, "V_MPEG4/ISO/ASP"), simple_block(1, 0, true, 0, {lace0}), Bytes()},
        {"h264 beyond the first 100 blocks", video(1, "V_MPEG4/ISO/AVC"),
         many_audio_blocks + simple_block(1, 0, true, 0, {lace0}), Bytes()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MkvEnv env;
        ASSERT_NE(env.open_bytes(file_of(c.track, c.blocks)), nullptr) << env.log_text();
        sh_stream *sh = nullptr;
        for (int n = 0; n < demux_get_num_stream(env.d); n++) {
            if (demux_get_stream(env.d, n)->type == SH_VIDEO)
                sh = demux_get_stream(env.d, n);
        }
        ASSERT_NE(sh, nullptr);
        demux_packet *first = sh->codec->first_packet;
        if (c.want.empty()) {
            EXPECT_EQ(first, nullptr);
            continue;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(Bytes((const char *)first->buffer, first->len), c.want);
        // The probed blocks still become the stream's packets.
        MkvPackets got = env.read_all(true);
        ASSERT_FALSE(got[sh->index].empty());
        EXPECT_EQ(got[sh->index][0].data, c.want);
    }
}

}  // namespace
