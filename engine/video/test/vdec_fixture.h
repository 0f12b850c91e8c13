// Decoding tests' environment: files made with the ffmpeg tool, a demuxer on
// one, the decoder wrapper on its video stream in a graph whose root carries
// a stream info with a hardware device registry (and the video output's
// VideoToolbox interop), and the frames the wrapper gives with their md5
// sums as `ffmpeg -f framemd5` computes them.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include "demux/test/lavf_env.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/hwdec_devices.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/temp_dir.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/opengl/test/vt_interop_env.h"

namespace qov_test {

// A test clip made with the ffmpeg tool (once for the run) under its name in
// the folder; its path, empty on failure.
inline std::string make_clip(const std::string &dir, const std::string &name, const std::string &args,
                             const char *source = "testsrc2=size=160x96:rate=25:duration=1")
{
    std::string file = dir + "/" + name;
    std::string made = qrb_test::ffmpeg_clip_line("-f lavfi -i " + std::string(source) + " " + args,
                                                  qrb_test::extension_of(name));
    return qrb_test::place_clip(made, file);
}

// The md5 column of `ffmpeg -f framemd5` on the decoded frames, after the
// input options and, when given, the video filter vf.
inline std::vector<std::string> ffmpeg_filtered_md5s(const std::string &file, const std::string &input_opts,
                                                     const std::string &vf)
{
    std::string filter = vf.empty() ? std::string() : " -vf '" + vf + "'";
    std::string text = qrb_test::ffmpeg_line("-threads 2 " + input_opts + " -i '" + file + "' -map 0:v:0" + filter +
                                             " -fps_mode passthrough -f framemd5 -")
                           .out;
    std::vector<std::string> res;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        size_t comma = line.rfind(',');
        std::string md5 = line.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        res.push_back(md5);
    }
    return res;
}

// The md5 column of `ffmpeg -f framemd5` with the decoder.
inline std::vector<std::string> ffmpeg_md5s(const std::string &file, const char *decoder)
{
    return ffmpeg_filtered_md5s(file, "-c:v " + std::string(decoder), "");
}

// The md5 of the picture's planes packed without padding.
inline std::string image_md5(const qv_image *img)
{
    int pixfmt = imgfmt2pixfmt(img->imgfmt);
    int size = av_image_get_buffer_size((AVPixelFormat)pixfmt, img->w, img->h, 1);
    if (size < 0)
        return "<no size>";
    std::vector<uint8_t> buf(size);
    av_image_copy_to_buffer(buf.data(), size, img->planes, img->stride, (AVPixelFormat)pixfmt, img->w, img->h, 1);
    uint8_t sum[16];
    av_md5_sum(sum, buf.data(), size);
    char hex[33];
    for (int n = 0; n < 16; n++)
        snprintf(hex + 2 * n, 3, "%02x", sum[n]);
    return hex;
}

struct VdecEnv : LavfEnv {
    qv_filter *root = nullptr;
    qv_stream_info info = {};
    std::unique_ptr<VtInteropEnv> interop;
    sh_stream *sh = nullptr;
    qv_decoder_wrapper *wrapper = nullptr;

    VdecEnv()
    {
        root = qv_filter_create_root(global);
        info.hwdec_devs = hwdec_devices_create();
        interop = std::make_unique<VtInteropEnv>(info.hwdec_devs, global);
        root->stream_info = &info;
    }
    ~VdecEnv()
    {
        ta_free(root);
        root = nullptr;
        interop.reset();
        hwdec_devices_destroy(info.hwdec_devs);
    }
    VdecEnv(const VdecEnv &) = delete;
    VdecEnv &operator=(const VdecEnv &) = delete;

    // Opens the file, selects its first video stream and creates the wrapper.
    // A demuxer without its own thread is read by whichever thread reads the
    // wrapper, so a test that also selects tracks while a decoder thread
    // reads starts the demuxer's thread first, as the player does.
    bool open_video(const std::string &file, bool coverart = false, bool demux_thread = false)
    {
        demux_open_params params = {};
        params.is_top_level = true;
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        d = demux_open_url(file.c_str(), &params, nullptr, global);
        for (int n = 0; d && n < demux_get_num_stream(d); n++) {
            sh_stream *s = demux_get_stream(d, n);
            if (s->type == SH_VIDEO && !sh) {
                sh = s;
                demuxer_select_track(d, s, QV_NOPTS_VALUE, true);
            }
        }
        if (!sh)
            return false;
        if (demux_thread)
            demux_start_thread(d);
        wrapper = qv_decoder_wrapper_create(root, sh);
        if (!wrapper)
            return false;
        qv_decoder_wrapper_set_coverart_flag(wrapper, coverart);
        return qv_decoder_wrapper_reinit(wrapper);
    }

    // Frames up to the end of stream (or a stall of about 10 s).
    std::vector<qv_image *> read_frames(bool *eof = nullptr) { return read_frames_n(1 << 30, eof); }
    // At most max frames.
    std::vector<qv_image *> read_frames_n(size_t max, bool *eof = nullptr)
    {
        return read_pin_frames(wrapper->f->pins[0], max, eof);
    }
    // At most max frames from pin (fed, directly or not, by the wrapper).
    std::vector<qv_image *> read_pin_frames(qv_pin *pin, size_t max, bool *eof = nullptr)
    {
        std::vector<qv_image *> res;
        int idle = 0;
        while (idle < 10000 && res.size() < max) {
            qv_frame fr = qv_pin_out_read(pin);
            if (fr.type == QV_FRAME_EOF) {
                if (eof)
                    *eof = true;
                return res;
            }
            if (fr.type == QV_FRAME_VIDEO) {
                res.push_back((qv_image *)fr.data);
                idle = 0;
                continue;
            }
            qv_frame_unref(&fr);
            if (!qv_filter_graph_run(root)) {
                idle++;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (eof)
            *eof = false;
        return res;
    }
};

// Frees the images when it goes.
struct Images {
    std::vector<qv_image *> list;
    ~Images()
    {
        for (qv_image *img : list)
            ta_free(img);
    }
    std::vector<std::string> md5s() const
    {
        std::vector<std::string> res;
        for (qv_image *img : list)
            res.push_back(image_md5(img));
        return res;
    }
};

// A test suite whose clips are made once, into a temporary directory that
// lives as long as the suite. Suite is the deriving class, so that every
// suite has a directory of its own; Base is the googletest fixture.
template <class Suite, class Base = ::testing::Test>
class ClipSuite : public Base {
protected:
    static inline TempDir *dir = nullptr;
    static void SetUpTestSuite() { dir = new TempDir("qov-clips"); }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // The clip name made by ffmpeg with args, unless it is there already.
    static std::string clip(const std::string &name, const std::string &args)
    {
        std::string f = dir->path + "/" + name;
        if (access(f.c_str(), R_OK) == 0)
            return f;
        return make_clip(dir->path, name, args);
    }
};

}  // namespace qov_test
