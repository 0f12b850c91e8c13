// The decoder wrapper with the video decoder on real files made with the
// ffmpeg tool: software decoding frame-exact against `ffmpeg -f framemd5`
// with the same decoder, the decoder thread, the VideoToolbox path's
// hardware frames and their download, injected decoder errors with fallback
// and packet replay, precise-seek start dropping and cover art.
#include "video/test/vdec_fixture.h"

#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <VideoToolbox/VideoToolbox.h>
#include <sim/videotoolbox.h>

#include <mutex>
#include <set>

#include "video/test/vo_fixture.h"
#include "video/image_pool.h"

namespace qov_test {
namespace {

struct Clip {
    const char *name;
    const char *file;
    const char *args;
    const char *decoder;
    int hw_subfmt;  // sub-format of the VideoToolbox path's frames; 0: not taken
};

const Clip clips[] = {
    {"h264", "h264.mp4",
     "-vf setsar=4/3 -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 "
     "-colorspace bt709",
     "h264", IMGFMT_NV12},
    {"hevc8", "hevc8.mkv", "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p", "hevc", IMGFMT_NV12},
    {"hevc10", "hevc10.mkv",
     "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 "
     "-color_trc smpte2084 -colorspace bt2020nc",
     "hevc", IMGFMT_P010},
    {"vp9", "vp9.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p", "vp9", IMGFMT_NV12},
    {"av1", "av1.mkv", "-c:v libaom-av1 -cpu-used 8 -row-mt 1 -pix_fmt yuv420p", "libdav1d", IMGFMT_NV12},
    {"h264_444", "h264_444.mkv", "-c:v libx264 -pix_fmt yuv444p", "h264", 0},
    // Annex B streams: the parameter sets come with the packets.
    {"h264_ts", "h264.ts", "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p", "h264", IMGFMT_NV12},
    {"hevc_ts", "hevc.ts", "-c:v libx265 -x265-params log-level=error:bframes=2 -pix_fmt yuv420p", "hevc",
     IMGFMT_NV12},
};

class VdecClips : public ClipSuite<VdecClips, ::testing::TestWithParam<Clip>> {
protected:
    std::string clip() { return ClipSuite::clip(GetParam().file, GetParam().args); }
    // Decodes the whole clip with the options set on env.
    void decode(VdecEnv &env, const std::string &file, Images &out, bool *eof)
    {
        env.set("vd", GetParam().decoder);
        ASSERT_TRUE(env.open_video(file)) << env.log_text();
        out.list = env.read_frames(eof);
    }
};


// Each software frame equals ffmpeg's with the same decoder; the decoder
// thread gives the same frames.
TEST_P(VdecClips, SoftwareFramesEqualFfmpegFramemd5)
{
    std::string file = clip();
    ASSERT_FALSE(file.empty());
    std::vector<std::string> want = ffmpeg_md5s(file, GetParam().decoder);
    ASSERT_EQ(want.size(), 25u);
    for (const char *queue : {"no", "yes"}) {
        VdecEnv env;
        env.set("vd-queue-enable", queue);
        env.set("vd-lavc-threads", "2");
        Images got;
        bool eof = false;
        decode(env, file, got, &eof);
        EXPECT_TRUE(eof) << "decoder thread " << queue;
        EXPECT_EQ(got.md5s(), want) << "decoder thread " << queue;
        for (size_t n = 1; n < got.list.size(); n++)
            EXPECT_GT(got.list[n]->pts, got.list[n - 1]->pts) << n;
    }
}

// A semi-planar frame of the sub-format against the planar software frame.
void expect_semiplanar_equals(qv_image *dl, qv_image *sw, int subfmt, size_t index)
{
    ASSERT_EQ(dl->imgfmt, subfmt);
    ASSERT_EQ(dl->w, sw->w);
    ASSERT_EQ(dl->h, sw->h);
    int shift = subfmt == IMGFMT_P010 ? 6 : 0;
    int bytes = subfmt == IMGFMT_P010 ? 2 : 1;
    auto sample = [&](const qv_image *img, int plane, int x, int y) {
        const uint8_t *p = img->planes[plane] + (size_t)y * img->stride[plane] + (size_t)x * bytes;
        return bytes == 2 ? *(const uint16_t *)p : *p;
    };
    int mismatches = 0;
    for (int y = 0; y < sw->h; y++) {
        for (int x = 0; x < sw->w; x++)
            mismatches += (sample(dl, 0, x, y) >> shift) != sample(sw, 0, x, y);
    }
    for (int y = 0; y < (sw->h + 1) / 2; y++) {
        for (int x = 0; x < (sw->w + 1) / 2; x++) {
            mismatches += (sample(dl, 1, 2 * x, y) >> shift) != sample(sw, 1, x, y);
            mismatches += (sample(dl, 1, 2 * x + 1, y) >> shift) != sample(sw, 2, x, y);
        }
    }
    EXPECT_EQ(mismatches, 0) << "frame " << index;
}

// The download of a hardware frame against the software frame.
void expect_download_equals(qv_image *hw, qv_image *sw, int subfmt, size_t index)
{
    qv_image_pool *pool = qv_image_pool_new(nullptr);
    qv_image *dl = qv_image_hw_download(hw, pool);
    ASSERT_TRUE(dl) << index;
    expect_semiplanar_equals(dl, sw, subfmt, index);
    ta_free(dl);
    ta_free(pool);
}

// hwdec=videotoolbox gives IOSurface-backed VideoToolbox frames of the
// right sub-format whose download equals the software frames; layouts the
// hardware cannot output fall back to software decoding at once.
TEST_P(VdecClips, VideoToolboxFramesDownloadToSoftwareFrames)
{
    std::string file = clip();
    ASSERT_FALSE(file.empty());
    Images sw;
    {
        VdecEnv env;
        decode(env, file, sw, nullptr);
    }
    VdecEnv env;
    env.set("hwdec", "videotoolbox");
    Images hw;
    bool eof = false;
    decode(env, file, hw, &eof);
    EXPECT_TRUE(eof);
    ASSERT_EQ(hw.list.size(), sw.list.size());
    // The end of the stream ends the decompression session.
    EXPECT_EQ(qrb_vt_live_decompression_session_count(), 0u);
    char *name = nullptr;
    EXPECT_EQ(qv_decoder_wrapper_control(env.wrapper, DEC_CTRL_GET_HWDEC, &name), CONTROL_OK);
    if (!GetParam().hw_subfmt) {
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(hw.md5s(), sw.md5s());
        return;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "videotoolbox");
    for (size_t n = 0; n < hw.list.size(); n++) {
        qv_image *img = hw.list[n];
        ASSERT_EQ(img->imgfmt, IMGFMT_VIDEOTOOLBOX) << n;
        ASSERT_EQ(img->params.hw_subfmt, GetParam().hw_subfmt) << n;
        EXPECT_NE(CVPixelBufferGetIOSurface((CVPixelBufferRef)img->planes[3]), nullptr) << n;
        EXPECT_DOUBLE_EQ(img->pts, sw.list[n]->pts) << n;
        // The stream's description travels with the pixel buffer.
        const qv_image_params &hp = img->params, &sp = sw.list[n]->params;
        EXPECT_EQ(hp.p_w, sp.p_w) << n;
        EXPECT_EQ(hp.p_h, sp.p_h) << n;
        EXPECT_EQ(hp.repr.sys, sp.repr.sys) << n;
        EXPECT_EQ(hp.color.primaries, sp.color.primaries) << n;
        EXPECT_EQ(hp.color.transfer, sp.color.transfer) << n;
        EXPECT_EQ(hp.chroma_location, sp.chroma_location) << n;
        EXPECT_EQ(img->fields & QV_FIELD_INTERLACED, sw.list[n]->fields & QV_FIELD_INTERLACED) << n;
        expect_download_equals(img, sw.list[n], GetParam().hw_subfmt, n);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VdecClips, ::testing::ValuesIn(clips),
                         [](const ::testing::TestParamInfo<Clip> &info) { return std::string(info.param.name); });

class VdecBehaviour : public ClipSuite<VdecBehaviour> {
protected:
    static std::string h264;
    static void SetUpTestSuite()
    {
        ClipSuite::SetUpTestSuite();
        h264 = clip("b.mp4", "-c:v libx264 -bf 2 -x264-params b-pyramid=0 -g 10 -pix_fmt yuv420p");
    }
    void TearDown() override { qrb_vt_reset(); }

    std::vector<std::string> software_md5s()
    {
        Images got;
        software_frames(&got);
        return got.md5s();
    }
    void software_frames(Images *out)
    {
        VdecEnv env;
        EXPECT_TRUE(env.open_video(h264));
        out->list = env.read_frames();
    }
};

std::string VdecBehaviour::h264;

// Three decoding errors of the hardware method switch to software decoding,
// which gets the packets sent so far again: no frame is lost.
TEST_F(VdecBehaviour, ThreeHardwareErrorsFallBackWithPacketReplay)
{
    ASSERT_FALSE(h264.empty());
    std::vector<std::string> want = software_md5s();
    ASSERT_EQ(want.size(), 25u);
    // Decode errors and failed pixel buffer allocations of the session count
    // alike.
    struct Case {
        const char *what;
        size_t errors;
        bool hardware_at_end;
    };
    const Case cases[] = {
        {"decode", 2, true},
        {"decode", 3, false},
        {"allocation", 2, true},
        {"allocation", 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " failures: " + std::to_string(c.errors));
        qrb_vt_reset();
        if (!strcmp(c.what, "decode"))
            qrb_vt_fail_next_decoded_pictures(c.errors, kVTVideoDecoderBadDataErr);
        else
            qrb_vt_fail_next_pixel_buffer_allocations(c.errors);
        VdecEnv env;
        env.set("hwdec", "videotoolbox");
        ASSERT_TRUE(env.open_video(h264));
        Images got;
        bool eof = false;
        got.list = env.read_frames(&eof);
        EXPECT_TRUE(eof);
        std::string log = env.log_text();
        char *name = nullptr;
        qv_decoder_wrapper_control(env.wrapper, DEC_CTRL_GET_HWDEC, &name);
        if (c.hardware_at_end) {
            // Two errors stay under the threshold: the pictures are lost.
            EXPECT_EQ(got.list.size(), want.size() - c.errors);
            EXPECT_STREQ(name, "videotoolbox");
            EXPECT_EQ(log.find("Attempting next decoding method"), std::string::npos);
            continue;
        }
        EXPECT_EQ(name, nullptr);
        EXPECT_NE(log.find("Error while decoding frame (hardware decoding)!"), std::string::npos);
        EXPECT_NE(log.find("Attempting next decoding method after failure of h264-videotoolbox."),
                  std::string::npos)
            << log;
        EXPECT_EQ(got.md5s(), want);
    }
}

// With hardware decoding off and no software fallback the stream ends at once.
TEST_F(VdecBehaviour, NoSoftwareFallbackEndsTheStream)
{
    ASSERT_FALSE(h264.empty());
    VdecEnv env;
    env.set("hwdec", "no");
    env.set("hwdec-software-fallback", "no");
    ASSERT_TRUE(env.open_video(h264));
    bool eof = false;
    Images got;
    got.list = env.read_frames(&eof);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(got.list.empty());
    bool forced = false;
    EXPECT_EQ(qv_decoder_wrapper_control(env.wrapper, DEC_CTRL_CHECK_FORCED_EOF, &forced), CONTROL_TRUE);
    EXPECT_TRUE(forced);
    EXPECT_NE(env.log_text().find("Software decoding fallback is disabled."), std::string::npos);
}

// After a precise seek the decoder skips the non-reference frames before
// the target (the player drops the rest); from the target on every frame
// comes, unchanged.
TEST_F(VdecBehaviour, PreciseSeekDropsFramesBeforeStart)
{
    ASSERT_FALSE(h264.empty());
    std::vector<std::string> all = software_md5s();
    ASSERT_EQ(all.size(), 25u);
    for (const char *queue : {"no", "yes"}) {
    SCOPED_TRACE(std::string("decoder thread ") + queue);
    VdecEnv env;
    env.set("vd-queue-enable", queue);
    ASSERT_TRUE(env.open_video(h264));
    // The decoder thread reads while this thread seeks: the demuxer then
    // runs its own thread, as with the player.
    if (!strcmp(queue, "yes"))
        demux_start_thread(env.d);
    // The timestamps are trusted once a few frames were decoded.
    Images first;
    first.list = env.read_frames_n(12);
    ASSERT_EQ(first.list.size(), 12u);
    // Reset first: a reset decoder thread reads nothing until the next
    // request, so no packet of the new position is decoded and dropped by
    // the reset.
    qv_filter_reset(env.wrapper->f);
    ASSERT_TRUE(demux_seek(env.d, 0.5, DEMUX_SEEK_PRECISE));
    qv_decoder_wrapper_set_start_pts(env.wrapper, 0.5);
    Images got;
    got.list = env.read_frames();
    std::vector<std::string> before, after;
    for (qv_image *img : got.list)
        (img->pts < 0.5 - 0.005 ? before : after).push_back(image_md5(img));
    std::vector<std::string> tail(all.begin() + 13, all.end());
    EXPECT_EQ(after, tail);
    // The keyframe at 0.4 and the references up to the target: frames
    // 0.40 to 0.48 are five, the B-frames among them are skipped.
    EXPECT_GE(before.size(), 1u);
    EXPECT_LT(before.size(), 5u);
    }
}

// A cover-art stream gives its picture once, then the end; a reset gives
// both again.
TEST_F(VdecBehaviour, CoverArtOnceThenEndAgainAfterReset)
{
    std::string png = make_clip(dir->path, "cover.png", "-frames:v 1", "testsrc2=size=64x48");
    ASSERT_FALSE(png.empty());
    VdecEnv env;
    ASSERT_TRUE(env.open_video(png, true));
    for (int pass = 0; pass < 2; pass++) {
        bool eof = false;
        Images got;
        got.list = env.read_frames(&eof);
        EXPECT_TRUE(eof) << pass;
        ASSERT_EQ(got.list.size(), 1u) << pass;
        EXPECT_EQ(got.list[0]->w, 64);
        qv_frame fr = qv_pin_out_read(env.wrapper->f->pins[0]);
        qv_filter_graph_run(env.root);
        fr = qv_pin_out_read(env.wrapper->f->pins[0]);
        EXPECT_EQ(fr.type, QV_FRAME_NONE) << "nothing after the end, pass " << pass;
        qv_frame_unref(&fr);
        qv_filter_reset(env.wrapper->f);
    }
}

// A seek drops what the VideoToolbox session still holds: after it every
// frame from the target on comes from the new position, its download equal
// to the software frame of the same time.
TEST_F(VdecBehaviour, VideoToolboxSeekFlushesTheSession)
{
    ASSERT_FALSE(h264.empty());
    Images sw;
    software_frames(&sw);
    ASSERT_EQ(sw.list.size(), 25u);
    VdecEnv env;
    env.set("hwdec", "videotoolbox");
    ASSERT_TRUE(env.open_video(h264));
    Images first;
    first.list = env.read_frames_n(12);
    ASSERT_EQ(first.list.size(), 12u);
    // The frames come from a decompression session of the platform.
    EXPECT_EQ(qrb_vt_live_decompression_session_count(), 1u);
    for (size_t n = 0; n < first.list.size(); n++)
        expect_download_equals(first.list[n], sw.list[n], IMGFMT_NV12, n);
    ASSERT_TRUE(demux_seek(env.d, 0.5, DEMUX_SEEK_PRECISE));
    qv_filter_reset(env.wrapper->f);
    qv_decoder_wrapper_set_start_pts(env.wrapper, 0.5);
    Images got;
    bool eof = false;
    got.list = env.read_frames(&eof);
    EXPECT_TRUE(eof);
    std::vector<qv_image *> after, want;
    for (qv_image *img : got.list) {
        ASSERT_EQ(img->imgfmt, IMGFMT_VIDEOTOOLBOX);
        if (img->pts >= 0.5 - 0.005)
            after.push_back(img);
    }
    for (qv_image *img : sw.list) {
        if (img->pts >= 0.5 - 0.005)
            want.push_back(img);
    }
    ASSERT_EQ(after.size(), want.size());
    ASSERT_FALSE(want.empty());
    for (size_t n = 0; n < after.size(); n++) {
        EXPECT_DOUBLE_EQ(after[n]->pts, want[n]->pts) << n;
        expect_download_equals(after[n], want[n], IMGFMT_NV12, n);
    }
}

// The hwdec list: keywords, method and full names, the codec whitelist.
TEST_F(VdecBehaviour, MethodSelectionByTheHwdecList)
{
    ASSERT_FALSE(h264.empty());
    VdecEnv sw_env;
    ASSERT_TRUE(sw_env.open_video(h264));
    Images sw;
    sw.list = sw_env.read_frames();
    std::vector<std::string> want = sw.md5s();
    struct Case {
        const char *hwdec;
        const char *codecs;      // hwdec-codecs, null: default
        const char *method;      // expected method name, null: software
        const char *log;         // a line the selection logs
    };
    const Case cases[] = {
        {"videotoolbox", nullptr, "videotoolbox", "Trying hardware decoding via h264-videotoolbox."},
        {"h264-videotoolbox", nullptr, "videotoolbox", "Looking at hwdec h264-videotoolbox..."},
        {"auto-copy", nullptr, "videotoolbox-copy", "Not using this for auto-copy."},
        {"videotoolbox-copy", nullptr, "videotoolbox-copy", "Looking at hwdec h264-videotoolbox-copy..."},
        {"nosuchapi,videotoolbox", nullptr, "videotoolbox", "Unsupported hwdec: nosuchapi"},
        {"no,videotoolbox", nullptr, nullptr, "No hardware decoding requested."},
        {"videotoolbox", "hevc,vp9", nullptr, "Not trying to use hardware decoding: codec h264 is not on whitelist."},
        {"videotoolbox", "all", "videotoolbox", "Trying hardware decoding via h264-videotoolbox."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.hwdec) + " / " + (c.codecs ? c.codecs : "default"));
        VdecEnv env;
        env.set("hwdec", c.hwdec);
        if (c.codecs)
            env.set("hwdec-codecs", c.codecs);
        ASSERT_TRUE(env.open_video(h264));
        Images got;
        got.list = env.read_frames();
        ASSERT_EQ(got.list.size(), want.size());
        char *name = nullptr;
        qv_decoder_wrapper_control(env.wrapper, DEC_CTRL_GET_HWDEC, &name);
        if (c.method)
            EXPECT_STREQ(name, c.method);
        else
            EXPECT_EQ(name, nullptr);
        bool copying = c.method && strstr(c.method, "-copy");
        EXPECT_EQ(got.list[0]->imgfmt == IMGFMT_VIDEOTOOLBOX, c.method && !copying);
        if (!c.method) {
            EXPECT_EQ(got.md5s(), want);
        } else if (copying) {
            // Copied back from the pixel buffers: the sub-format in memory.
            for (size_t n = 0; n < got.list.size(); n++)
                expect_semiplanar_equals(got.list[n], sw.list[n], IMGFMT_NV12, n);
        }
        std::string log = env.log_text();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
}

// The wrapper's timestamp and image parameter options on the decoded frames.
TEST_F(VdecBehaviour, TimestampAndParameterOptions)
{
    ASSERT_FALSE(h264.empty());
    struct Case {
        const char *name, *value;
        double spacing;  // expected pts step; 0: the file's own timestamps
        int rotate;
        double aspect;   // display aspect; 0: the file's own (160:96)
        const char *log;
    };
    const Case cases[] = {
        {"correct-pts", "no", 0.04, 0, 0, "Container reported FPS: 25.000000"},
        {"container-fps-override", "50", 0, 0, 0, "Container FPS forced to 50.000."},
        {"video-rotate", "90", 0, 90, 0, nullptr},
        {"video-rotate", "no", 0, 0, 0, nullptr},
        {"video-aspect-override", "2", 0, 0, 2.0, "Forcing user-set aspect ratio."},
        {"video-aspect-override", "0", 0, 0, 160.0 / 96, "Setting video-aspect-override to 0 is deprecated."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        VdecEnv env;
        env.set(c.name, c.value);
        if (!strcmp(c.name, "container-fps-override"))
            env.set("correct-pts", "no");
        ASSERT_TRUE(env.open_video(h264));
        Images got;
        got.list = env.read_frames();
        ASSERT_EQ(got.list.size(), 25u);
        double spacing = c.spacing ? c.spacing : !strcmp(c.name, "container-fps-override") ? 0.02 : 0.04;
        for (size_t n = 1; n < got.list.size(); n++)
            EXPECT_NEAR(got.list[n]->pts - got.list[n - 1]->pts, spacing, 1e-6) << n;
        const qv_image_params &p = got.list[0]->params;
        EXPECT_EQ(p.rotate, c.rotate);
        double aspect = 160.0 * p.p_w / (96.0 * p.p_h);
        EXPECT_NEAR(aspect, c.aspect ? c.aspect : 160.0 / 96, 1e-3);
        EXPECT_DOUBLE_EQ(got.list[0]->nominal_fps, !strcmp(c.name, "container-fps-override") ? 50 : 25);
        if (c.log) {
            std::string log = env.log_text();
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
    }
}

// Requested frame drops skip non-reference frames, and the packets that
// gave no frame (the decoder's start-up delay included) count as dropped.
TEST_F(VdecBehaviour, FrameDropsAreCounted)
{
    ASSERT_FALSE(h264.empty());
    for (int request : {0, 3, 100}) {
        VdecEnv env;
        ASSERT_TRUE(env.open_video(h264));
        qv_decoder_wrapper_set_frame_drops(env.wrapper, request);
        Images got;
        got.list = env.read_frames();
        int dropped = qv_decoder_wrapper_get_frames_dropped(env.wrapper);
        if (!request) {
            EXPECT_EQ(dropped, 0);
            EXPECT_EQ(got.list.size(), 25u);
            continue;
        }
        EXPECT_LT(got.list.size(), 25u) << request;
        EXPECT_GE(dropped, request == 3 ? 3 : 25 - (int)got.list.size()) << request;
    }
}

// A demuxer standing for a timeline that plays one segment of a file twice:
// the packets of two passes over the inner demuxer, the second shifted by
// one second, marked with the pass's segment bounds.
namespace segments {
demuxer *inner = nullptr;
int pass = 0;
constexpr double START = 0.2, END = 0.6;

int open(demuxer *d, demux_check)
{
    sh_stream *src = demux_get_stream(inner, 0);
    sh_stream *sh = demux_alloc_sh_stream(SH_VIDEO);
    sh->codec = src->codec;
    demux_add_sh_stream(d, sh);
    pass = 0;
    return 0;
}

bool read_packet(demuxer *d, demux_packet **out)
{
    demux_packet *pkt = demux_read_any_packet(inner);
    if (!pkt && pass == 0) {
        pass = 1;
        demux_seek(inner, 0, 0);
        pkt = demux_read_any_packet(inner);
    }
    if (!pkt)
        return false;
    sh_stream *sh = demux_get_stream(d, 0);
    pkt->pts += pass;
    pkt->dts = pkt->dts == QV_NOPTS_VALUE ? QV_NOPTS_VALUE : pkt->dts + pass;
    pkt->stream = sh->index;
    pkt->from_segment = true;
    pkt->codec = sh->codec;
    pkt->clip_start = START + pass;
    pkt->clip_end = END + pass;
    *out = pkt;
    return true;
}

const demuxer_desc desc = {.name = "segments", .desc = "two passes over one segment", .open = open,
                           .read_packet = read_packet};
}  // namespace segments

// Frames outside a segment's bounds are clipped; each pass gives exactly
// the segment's frames, none repeated or missing at the switch.
TEST_F(VdecBehaviour, SegmentSwitchesClipAtTheBounds)
{
    ASSERT_FALSE(h264.empty());
    std::vector<std::string> all = software_md5s();
    ASSERT_EQ(all.size(), 25u);
    VdecEnv inner_env;
    demux_open_params iparams = {};
    iparams.stream_flags = STREAM_ORIGIN_DIRECT;
    segments::inner = demux_open_url(h264.c_str(), &iparams, nullptr, inner_env.global);
    ASSERT_NE(segments::inner, nullptr);
    demuxer_select_track(segments::inner, demux_get_stream(segments::inner, 0), QV_NOPTS_VALUE, true);

    VdecEnv env;
    demux_open_params params = {};
    env.d = demux_open_desc(&segments::desc, nullptr, &params, nullptr, env.global);
    ASSERT_NE(env.d, nullptr);
    env.sh = demux_get_stream(env.d, 0);
    demuxer_select_track(env.d, env.sh, QV_NOPTS_VALUE, true);
    env.wrapper = qv_decoder_wrapper_create(env.root, env.sh);
    ASSERT_TRUE(env.wrapper && qv_decoder_wrapper_reinit(env.wrapper));
    bool eof = false;
    Images got;
    got.list = env.read_frames(&eof);
    EXPECT_TRUE(eof);
    // Frames 5 to 14 (0.20 to 0.56) per pass.
    std::vector<std::string> one(all.begin() + 5, all.begin() + 15);
    std::vector<std::string> want = one;
    want.insert(want.end(), one.begin(), one.end());
    EXPECT_EQ(got.md5s(), want);
    for (size_t n = 0; n < got.list.size(); n++) {
        double pass = n < 10 ? 0 : 1;
        EXPECT_NEAR(got.list[n]->pts, pass + 0.2 + 0.04 * (n % 10), 1e-6) << n;
    }
    ta_free(env.root);
    env.root = nullptr;
    env.wrapper = nullptr;
    demux_free(env.d);
    env.d = nullptr;
    demux_free(segments::inner);
    segments::inner = nullptr;
}

// The video output's image hand-out for direct rendering, counted; it
// refuses after `limit` images.
struct CountingVo {
    qov_test::TestVo t;
    std::mutex lock;
    int handed = 0;
    int limit = 1 << 30;
    std::set<uint8_t *> planes;  // first planes of the images handed out
    CountingVo()
    {
        t.get_image = [this](int imgfmt, int w, int h, int stride_align, int) -> qv_image * {
            CountingVo *c = this;
            std::lock_guard<std::mutex> g(c->lock);
            if (c->handed >= c->limit)
                return nullptr;
            qv_image *img = qv_image_alloc(imgfmt, w, h);
            if (img && img->stride[0] % stride_align)
                ADD_FAILURE() << "stride " << img->stride[0] << " align " << stride_align;
            c->handed++;
            if (img)
                c->planes.insert(img->planes[0]);
            return img;
        };
        EXPECT_TRUE(t.create(true));
    }
};

// Software decoding draws into the output's images; when the output
// refuses one, direct rendering is disabled and decoding goes on unchanged
// (a refusal at the first picture leaves libavcodec's own buffers; a later
// one keeps the layout the decoder's reference pictures have).
TEST_F(VdecBehaviour, DirectRenderingThroughTheOutputsImages)
{
    ASSERT_FALSE(h264.empty());
    std::vector<std::string> want = software_md5s();
    for (int limit : {1 << 30, 2, 0}) {
        CountingVo cv;
        cv.limit = limit;
        VdecEnv env;
        env.info.dr_vo = cv.t.v;
        env.set("vd-lavc-threads", "1");
        ASSERT_TRUE(env.open_video(h264));
        Images got;
        got.list = env.read_frames();
        EXPECT_EQ(got.md5s(), want) << "limit " << limit;
        std::string log = env.log_text();
        size_t failed = log.find("DR failed - disabling.");
        int in_output_images = 0;
        for (qv_image *img : got.list)
            in_output_images += cv.planes.count(img->planes[0]);
        if (limit == 1 << 30) {
            EXPECT_EQ(in_output_images, 25);
            EXPECT_EQ(failed, std::string::npos);
            continue;
        }
        EXPECT_EQ(cv.handed, limit);
        EXPECT_EQ(in_output_images, limit);
        ASSERT_NE(failed, std::string::npos) << "limit " << limit;
        EXPECT_EQ(log.find("DR failed - disabling.", failed + 1), std::string::npos);
    }
}

}  // namespace
}  // namespace qov_test
