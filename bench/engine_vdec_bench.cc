// Decoding real files through the demuxer front end (read-ahead thread on),
// the decoder wrapper and the video decoder, untimed, against
// `ffmpeg -threads N -i f -f null -` with the same thread count on the same
// file: a 1080p H.264 mp4 and a 2160p HEVC mp4 made with the ffmpeg tool
// first. Figure: frames per second of the engine over the tool's (goal >=
// 0.95x), best of three runs each. The same files through the VideoToolbox
// path (hwdec=videotoolbox: the platform's decompression session, whose
// software decoder picks its own thread count) against the tool with its
// automatic thread count. Last figure: the VideoToolbox path's upload of one
// 3840x2160 NV12 frame into an IOSurface-backed pixel buffer against memcpy
// of the same bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/buffer.h>
}

#include "qrb_test/ffmpeg.h"
#include "engine_bench_env.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "demux/demux.h"
#include "demux/packet_pool.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/filter.h"
#include "filters/hwdec_devices.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "stream/stream.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_pool.h"
#include "video/img_format.h"
#include "video/out/opengl/test/vt_interop_env.h"
#include "video/vt_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int THREADS = 4;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The decoders run with the thread count the tool is given; `hwdec` picks
// the hardware decoding method (null: software).
struct Engine : BenchEngine {
    explicit Engine(const char *hwdec)
    {
        m_config_set_option_cli(config, bstr0("vd-lavc-threads"), bstr0(std::to_string(THREADS).c_str()), 0);
        if (hwdec)
            m_config_set_option_cli(config, bstr0("hwdec"), bstr0(hwdec), 0);
    }
};

// Decodes every frame of the first video stream; the frame count, or -1.
long decode_file(const std::string &file, const char *hwdec)
{
    Engine e(hwdec);
    demux_open_params params = {};
    params.is_top_level = true;
    params.stream_flags = STREAM_ORIGIN_DIRECT;
    demuxer *d = demux_open_url(file.c_str(), &params, nullptr, e.global);
    if (!d)
        return -1;
    sh_stream *sh = nullptr;
    for (int n = 0; n < demux_get_num_stream(d) && !sh; n++) {
        if (demux_get_stream(d, n)->type == SH_VIDEO)
            sh = demux_get_stream(d, n);
    }
    long frames = -1;
    if (sh) {
        demuxer_select_track(d, sh, QV_NOPTS_VALUE, true);
        Wakeup w;
        qv_filter *root = qv_filter_create_root(e.global);
        // The video output's device registry with its VideoToolbox interop.
        qv_stream_info info = {};
        info.hwdec_devs = hwdec_devices_create();
        auto *interop = new qov_test::VtInteropEnv(info.hwdec_devs, e.global);
        root->stream_info = &info;
        qv_filter_graph_set_wakeup_cb(root, Wakeup::cb, &w);
        demux_start_thread(d);
        qv_decoder_wrapper *dec = qv_decoder_wrapper_create(root, sh);
        if (dec && qv_decoder_wrapper_reinit(dec)) {
            frames = 0;
            while (true) {
                uint64_t seen = w.seen();
                qv_frame fr = qv_pin_out_read(dec->f->pins[0]);
                if (fr.type == QV_FRAME_EOF)
                    break;
                if (fr.type == QV_FRAME_VIDEO) {
                    frames++;
                    qv_frame_unref(&fr);
                    continue;
                }
                if (!qv_filter_graph_run(root))
                    w.wait_after(seen);
            }
        }
        ta_free(root);
        delete interop;
        hwdec_devices_destroy(info.hwdec_devs);
    }
    demux_free(d);
    return frames;
}

bool shell(const std::string &cmd)
{
    return system(cmd.c_str()) == 0;
}

// `tool_threads` 0: the tool's automatic count.
void measure(const char *what, const std::string &file, const char *hwdec = nullptr, int tool_threads = THREADS)
{
    double best_engine = 1e9, best_tool = 1e9;
    long frames = 0;
    for (int round = 0; round < 3; round++) {
        auto start = Clock::now();
        frames = decode_file(file, hwdec);
        best_engine = std::min(best_engine, seconds_since(start));
        start = Clock::now();
        if (!shell("ffmpeg -nostdin -v error -threads " + std::to_string(tool_threads) + " -i '" + file +
                   "' -map 0:v:0 -f null -")) {
            printf("%s: the ffmpeg tool failed\n", what);
            return;
        }
        best_tool = std::min(best_tool, seconds_since(start));
    }
    if (frames <= 0) {
        printf("%s: the engine decoded nothing\n", what);
        return;
    }
    double ratio = best_tool / best_engine;
    printf("%s, %s threads: %ld frames; engine %.1f ms (%.1f fps), ffmpeg -f null %.1f ms (%.1f fps); "
           "ratio %.2fx (goal >= 0.95x) %s\n",
           what, tool_threads ? std::to_string(tool_threads).c_str() : "auto", frames, best_engine * 1e3,
           frames / best_engine, best_tool * 1e3, frames / best_tool, ratio, ratio >= 0.95 ? "ok" : "MISSED");
}

// One 3840x2160 NV12 frame into a VideoToolbox pixel buffer against memcpy.
void measure_upload()
{
    const int w = 3840, h = 2160, rounds = 50;
    qv_image *sw = qv_image_alloc(IMGFMT_NV12, w, h);
    for (int p = 0; p < sw->num_planes; p++)
        memset(sw->planes[p], 0x40 + p, (size_t)sw->stride[p] * qv_image_plane_h(sw, p));
    AVBufferRef *frames = qv_vt_frames_ctx_new(IMGFMT_NV12, w, h);
    qv_image *hw = frames ? qv_vt_image_new(frames) : nullptr;
    if (!hw) {
        printf("upload: no VideoToolbox frame\n");
        return;
    }
    size_t bytes = (size_t)w * h * 3 / 2;
    char *a = (char *)malloc(bytes), *b = (char *)malloc(bytes);
    memset(a, 1, bytes);
    memset(b, 2, bytes);
    double best_up = 1e9, best_copy = 1e9;
    for (int r = 0; r < rounds; r++) {
        auto start = Clock::now();
        bool ok = qv_image_hw_upload(hw, sw);
        best_up = std::min(best_up, seconds_since(start));
        if (!ok) {
            printf("upload failed\n");
            break;
        }
        start = Clock::now();
        memcpy(b, a, bytes);
        best_copy = std::min(best_copy, seconds_since(start));
        a[r] = b[bytes - 1 - r];
    }
    printf("upload of one 3840x2160 NV12 frame: %.2f ms, memcpy of %.1f MB %.2f ms; ratio %.2fx of memcpy\n",
           best_up * 1e3, bytes / 1e6, best_copy * 1e3, best_copy / best_up);
    free(a);
    free(b);
    ta_free(hw);
    ta_free(sw);
    av_buffer_unref(&frames);
}

} // namespace

int main()
{
    qrb_test::TempDir dir("qov-vdec-bench");
    if (dir.path.empty()) {
        perror("mkdtemp");
        return 1;
    }
    const std::string &d = dir.path;
    std::string h264 = d + "/1080p-h264.mp4", hevc = d + "/2160p-hevc.mp4";
    std::string enc = qrb_test::kFfmpeg + std::string("-f lavfi -i ");
    bool made = shell(enc + "testsrc2=size=1920x1080:rate=30:duration=10 -c:v libx264 -preset veryfast -g 60 '" +
                      h264 + "'") &&
                shell(enc + "testsrc2=size=3840x2160:rate=30:duration=3 -c:v libx265 -preset ultrafast "
                            "-x265-params log-level=error -g 30 -tag:v hvc1 '" + hevc + "'");
    if (made) {
        measure("1080p H.264", h264);
        measure("2160p HEVC", hevc);
        measure("1080p H.264, VideoToolbox", h264, "videotoolbox", 0);
        measure("2160p HEVC, VideoToolbox", hevc, "videotoolbox", 0);
    } else {
        printf("could not make the test files with the ffmpeg tool\n");
    }
    measure_upload();
    return made ? 0 : 1;
}
