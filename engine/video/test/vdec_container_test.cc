// What the container says about a video stream, through the demuxers into
// the decoded pictures: decode-order AVI times corrected by the decoder's
// reorder delay, Matroska colour, stereo mode and pixel aspect with the
// aspect methods, the container's colour filling what the bitstream leaves
// unset, H.264 priming with the first packet, and the help texts of the
// decoder and hardware-decoding options. Clips are made with ffmpeg at test
// time.
#include "video/test/vdec_fixture.h"

#include "demux/packet.h"
#include "options/m_config_frontend.h"
#include "options/m_option.h"

namespace qov_test {
namespace {

class VdecContainer : public ClipSuite<VdecContainer> {
protected:
    // The file remuxed with the ffmpeg arguments (stream copy).
    static std::string remux(const std::string &src, const std::string &name, const std::string &args)
    {
        std::string f = dir->path + "/" + name;
        if (access(f.c_str(), R_OK) == 0)
            return f;
        bool made = qrb_test::ffmpeg_line("-i '" + src + "' -c copy " + args + " '" + f + "'").status == 0;
        return made ? f : std::string();
    }
    // x264 with square pixels stated in the bitstream and no colour tags.
    static std::string plain_h264() { return clip("plain.mp4", "-vf setsar=1 -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p"); }
};


// Decodes every frame, which must equal ffmpeg's; the decoder's reorder
// delay at the end.
int decode_to_the_end(VdecEnv &env, const std::vector<std::string> &want, Images *got)
{
    bool eof = false;
    got->list = env.read_frames(&eof);
    EXPECT_TRUE(eof);
    EXPECT_EQ(got->md5s(), want);
    int delay = -1;
    EXPECT_EQ(qv_decoder_wrapper_control(env.wrapper, DEC_CTRL_GET_BFRAMES, &delay), CONTROL_TRUE);
    return delay;
}

// Opens the file and selects its first stream, leaving the wrapper to the
// caller (which first changes what the demuxer filled in).
bool open_stream(VdecEnv &env, const std::string &file)
{
    demux_open_params params = {};
    params.is_top_level = true;
    params.stream_flags = STREAM_ORIGIN_DIRECT;
    env.d = demux_open_url(file.c_str(), &params, nullptr, env.global);
    if (!env.d)
        return false;
    env.sh = demux_get_stream(env.d, 0);
    demuxer_select_track(env.d, env.sh, QV_NOPTS_VALUE, true);
    return true;
}

// AVI gives decode-order times only: each picture leaves the decoder with
// the time of a packet sent `reorder delay` packets later, which the wrapper
// takes back. Every picture then has its display time, as ffmpeg gives it.
TEST_F(VdecContainer, AviDecodeOrderTimesAreCorrectedByTheReorderDelay)
{
    struct Case {
        const char *file, *args, *decoder;
        bool avi;
        int min_delay;  // the decoder's reorder delay is at least this
    };
    const Case cases[] = {
        {"bf2.avi", "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p", "h264", true, 1},
        {"bf0.avi", "-c:v libx264 -bf 0 -g 12 -pix_fmt yuv420p", "h264", true, 0},
        {"bf2.mp4", "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p", "h264", false, 1},
        // Matroska's Video for Windows tracks carry AVI times too.
        {"vfw.mkv", "-c:v h263 -s 128x96", "h263", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string file = clip(c.file, c.args);
        ASSERT_FALSE(file.empty());
        std::vector<std::string> want = ffmpeg_md5s(file, c.decoder);
        ASSERT_EQ(want.size(), 25u);
        VdecEnv env;
        env.set("vd", c.decoder);
        ASSERT_TRUE(env.open_video(file)) << env.log_text();
        EXPECT_EQ(env.sh->codec->avi_timestamps, c.avi);
        Images got;
        int delay = decode_to_the_end(env, want, &got);
        EXPECT_GE(delay, c.min_delay);
        if (!c.min_delay) {
            EXPECT_EQ(delay, 0);
        }
        for (size_t n = 0; n < got.list.size(); n++)
            EXPECT_NEAR(got.list[n]->pts, n / 25.0, 1e-6) << "frame " << n;
    }
}

// A Matroska file whose Colour, StereoMode and display size were set on
// remuxing (the bitstream states square pixels and no colour): the pictures
// carry the container's colour and stereo mode, and the pixel aspect the
// aspect method picks.
TEST_F(VdecContainer, MatroskaColourStereoModeAndAspect)
{
    std::string src = plain_h264();
    ASSERT_FALSE(src.empty());
    const std::string tags = "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -color_range pc ";
    // 2:1 on 160x96 pixels; ffmpeg writes the display size of one view of
    // a stereo pair (half the height or the width).
    struct File {
        const char *name, *args;
        int stereo;  // expected stereo mode: -1 when the file states none
        int par_w, par_h;
    };
    const File files[] = {
        {"none.mkv", "-aspect 2:1", -1, 6, 5},
        {"tb.mkv", "-aspect 2:1 -metadata:s:v:0 stereo_mode=top_bottom", 3, 12, 5},
        {"lr.mkv", "-aspect 2:1 -metadata:s:v:0 stereo_mode=left_right", 1, 3, 5},
    };
    for (const File &f : files) {
        SCOPED_TRACE(f.name);
        std::string file = remux(src, f.name, tags + f.args);
        ASSERT_FALSE(file.empty());
        VdecEnv env;
        ASSERT_TRUE(env.open_video(file)) << env.log_text();
        const qv_codec_params *c = env.sh->codec;
        EXPECT_EQ(c->stereo_mode, f.stereo);
        EXPECT_EQ(c->par_w * f.par_h, c->par_h * f.par_w);
        Images got;
        got.list = env.read_frames();
        ASSERT_EQ(got.list.size(), 25u);
        for (qv_image *img : got.list) {
            EXPECT_EQ(img->params.stereo3d, f.stereo);
            EXPECT_EQ(img->params.color.primaries, QV_CSP_PRIM_BT_2020);
            EXPECT_EQ(img->params.color.transfer, QV_CSP_TRC_PQ);
            EXPECT_EQ(img->params.repr.sys, QV_CSP_BT_2020_NC);
            EXPECT_EQ(img->params.repr.levels, QV_CSP_LEVELS_PC);
            EXPECT_EQ(img->params.p_w * f.par_h, img->params.p_h * f.par_w);
        }
    }

    // The aspect methods on Matroska and MP4 (libavformat): the bitstream's
    // square pixels against the container's 6:5.
    std::string mp4 = remux(src, "aspect.mp4", "-aspect 2:1");
    ASSERT_FALSE(mp4.empty());
    struct Aspect {
        const char *method, *override_;
        int p_w, p_h;
        const char *log;
    };
    const Aspect aspects[] = {
        {"container", nullptr, 6, 5, "Using container aspect ratio."},
        {"bitstream", nullptr, 1, 1, "Using bitstream aspect ratio."},
        {"ignore", nullptr, 1, 1, "Ignoring aspect ratio."},
        // -1 takes the container's whatever the method.
        {"bitstream", "-1", 6, 5, "Using container aspect ratio."},
        {"ignore", "-1", 6, 5, "Using container aspect ratio."},
        {"ignore", "3", 3 * 96, 160, "Forcing user-set aspect ratio."},
    };
    for (const std::string &file : {dir->path + "/" + files[0].name, mp4})
    for (const Aspect &a : aspects) {
        SCOPED_TRACE(file + ": " + a.method + " / " + (a.override_ ? a.override_ : "no"));
        VdecEnv env;
        env.set("video-aspect-method", a.method);
        if (a.override_)
            env.set("video-aspect-override", a.override_);
        ASSERT_TRUE(env.open_video(file));
        Images got;
        got.list = env.read_frames_n(3);
        ASSERT_FALSE(got.list.empty());
        const qv_image_params &p = got.list[0]->params;
        EXPECT_EQ((int64_t)p.p_w * a.p_h, (int64_t)p.p_h * a.p_w) << p.p_w << ":" << p.p_h;
        std::string log = env.log_text();
        EXPECT_NE(log.find(a.log), std::string::npos) << log;
    }
}

// The codec parameters' colour, levels, chroma location and stereo mode
// reach the pictures where the decoder leaves them unset; what the
// bitstream states stays.
TEST_F(VdecContainer, ContainerColourFillsWhatTheBitstreamLeavesUnset)
{
    std::string untagged = plain_h264();
    std::string tagged = clip("tagged.mp4", "-c:v libx264 -color_primaries bt709 -color_trc bt709 -colorspace bt709 "
                                            "-color_range tv -pix_fmt yuv420p");
    // FFV1 states no chroma location, H.264 always does.
    std::string ffv1 = clip("ffv1.mkv", "-c:v ffv1 -pix_fmt yuv420p");
    ASSERT_FALSE(untagged.empty() || tagged.empty() || ffv1.empty());
    struct Case {
        const char *name;
        std::string file;
        // What the codec parameters say, and what the pictures must carry.
        qv_csp_prim prim, want_prim;
        qv_csp_trc trc, want_trc;
        qv_csp sys, want_sys;
        qv_csp_levels levels, want_levels;
        qv_chroma_location chroma, want_chroma;
    };
    const Case cases[] = {
        {"untagged h264", untagged, QV_CSP_PRIM_DCI_P3, QV_CSP_PRIM_DCI_P3, QV_CSP_TRC_HLG, QV_CSP_TRC_HLG,
         QV_CSP_BT_2020_NC, QV_CSP_BT_2020_NC, QV_CSP_LEVELS_PC, QV_CSP_LEVELS_PC, QV_CHROMA_TOP_LEFT, QV_CHROMA_LEFT},
        {"tagged h264", tagged, QV_CSP_PRIM_DCI_P3, QV_CSP_PRIM_BT_709, QV_CSP_TRC_HLG, QV_CSP_TRC_BT_1886,
         QV_CSP_BT_2020_NC, QV_CSP_BT_709, QV_CSP_LEVELS_PC, QV_CSP_LEVELS_TV, QV_CHROMA_TOP_LEFT, QV_CHROMA_LEFT},
        {"ffv1", ffv1, QV_CSP_PRIM_BT_2020, QV_CSP_PRIM_BT_2020, QV_CSP_TRC_PQ, QV_CSP_TRC_PQ, QV_CSP_BT_2020_NC,
         QV_CSP_BT_2020_NC, QV_CSP_LEVELS_TV, QV_CSP_LEVELS_TV, QV_CHROMA_TOP_LEFT, QV_CHROMA_TOP_LEFT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VdecEnv env;
        env.set("vd", strstr(c.name, "ffv1") ? "ffv1" : "h264");
        ASSERT_TRUE(open_stream(env, c.file));
        // The container's statement, as a demuxer fills it.
        qv_codec_params *cp = env.sh->codec;
        cp->color.primaries = c.prim;
        cp->color.transfer = c.trc;
        cp->color.hdr.max_cll = 1000;
        cp->repr.sys = c.sys;
        cp->repr.levels = c.levels;
        cp->chroma_location = c.chroma;
        cp->stereo_mode = 1;
        env.wrapper = qv_decoder_wrapper_create(env.root, env.sh);
        ASSERT_TRUE(env.wrapper && qv_decoder_wrapper_reinit(env.wrapper));
        Images got;
        got.list = env.read_frames_n(2);
        ASSERT_FALSE(got.list.empty());
        const qv_image_params &p = got.list[0]->params;
        EXPECT_EQ(p.color.primaries, c.want_prim);
        EXPECT_EQ(p.color.transfer, c.want_trc);
        EXPECT_EQ(p.repr.sys, c.want_sys);
        EXPECT_EQ(p.repr.levels, c.want_levels);
        EXPECT_EQ(p.chroma_location, c.want_chroma);
        EXPECT_EQ(p.stereo3d, 1);
        // HDR light levels only count for an HDR transfer.
        if (c.want_trc == QV_CSP_TRC_HLG || c.want_trc == QV_CSP_TRC_PQ) {
            EXPECT_EQ(p.color.hdr.max_cll, 1000);
        }
    }
}

// The Matroska demuxer keeps an H.264 track's first packet; the decoder
// sees it while opening and so knows the stream's reorder delay before the
// first real packet (without it the decoder starts with a smaller one), and
// decoding still gives every frame once.
TEST_F(VdecContainer, H264FirstPacketPrimesTheDecoder)
{
    std::string mp4 = clip("prime.mp4", "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
    std::string hevc = clip("prime-hevc.mkv", "-c:v libx265 -x265-params log-level=error -bf 2 -pix_fmt yuv420p");
    ASSERT_FALSE(mp4.empty() || hevc.empty());
    std::string mkv = remux(mp4, "prime.mkv", "");
    ASSERT_FALSE(mkv.empty());
    enum Prime { PRIMED, REMOVED, NONE };
    struct Case {
        const char *name;
        std::string file;
        const char *decoder;
        Prime prime;
    };
    const Case cases[] = {
        {"h264 in Matroska", mkv, "h264", PRIMED},
        {"h264 in Matroska, first packet taken away", mkv, "h264", REMOVED},
        {"h264 through libavformat", mp4, "h264", NONE},
        {"hevc in Matroska", hevc, "hevc", NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> want = ffmpeg_md5s(c.file, c.decoder);
        ASSERT_EQ(want.size(), 25u);
        VdecEnv env;
        env.set("vd", c.decoder);
        env.set("vd-lavc-threads", "1");
        ASSERT_TRUE(open_stream(env, c.file));
        demux_packet *first = env.sh->codec->first_packet;
        ASSERT_EQ(first != nullptr, c.prime != NONE);
        if (first) {
            std::map<int, std::vector<LavfPkt>> probed = ffprobe_packets(c.file);
            ASSERT_FALSE(probed[0].empty());
            EXPECT_EQ((int)first->len, probed[0][0].size);
        }
        if (c.prime == REMOVED)
            env.sh->codec->first_packet = nullptr;
        env.wrapper = qv_decoder_wrapper_create(env.root, env.sh);
        ASSERT_TRUE(env.wrapper && qv_decoder_wrapper_reinit(env.wrapper));
        // Before any packet was fed.
        int open_delay = -1;
        EXPECT_EQ(qv_decoder_wrapper_control(env.wrapper, DEC_CTRL_GET_BFRAMES, &open_delay), CONTROL_TRUE);
        Images got;
        int delay = decode_to_the_end(env, want, &got);
        EXPECT_GT(delay, 0);
        if (c.prime == PRIMED) {
            EXPECT_EQ(open_delay, delay);
        } else if (c.prime == REMOVED) {
            EXPECT_LT(open_delay, delay);
        }
        env.sh->codec->first_packet = first;
    }
}

// "help" as the value of the decoder and hardware-decoding options prints
// the choices and asks the caller to exit.
TEST_F(VdecContainer, HelpOfTheDecoderOptions)
{
    struct Case {
        const char *option;
        std::vector<const char *> lines;
    };
    const Case cases[] = {
        {"vd", {"Video decoders:", "    h264 - ", "    libdav1d (av1) - ", "    hevc - "}},
        {"ad", {"Audio decoders:", "    flac - ", "    aac - "}},
        {"audio-spdif", {"Choices: ac3,dts-hd,dts (and possibly more)"}},
        {"hwdec",
         {"Valid values (with alternative full names):", "  videotoolbox (h264-videotoolbox)",
          "  videotoolbox-copy (hevc-videotoolbox-copy)", "  auto (yes '')", "  no", "  auto-safe", "  auto-copy",
          "  auto-unsafe", "  auto-copy-safe", "  auto-copy-unsafe"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        VdecEnv env;
        EXPECT_EQ(m_config_set_option_cli(env.config, bstr0(c.option), bstr0("help"), 0), OPT_EXIT);
        std::vector<std::string> lines;
        for (const LogEntry &e : env.cap.entries()) {
            if (e.level == QV_MSGL_INFO)
                lines.push_back(e.text);
        }
        for (const char *want : c.lines) {
            bool found = false;
            for (const std::string &l : lines)
                found |= l.rfind(want, 0) == 0;
            EXPECT_TRUE(found) << want;
        }
    }
}

}  // namespace
}  // namespace qov_test
