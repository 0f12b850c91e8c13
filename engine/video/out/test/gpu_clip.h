// The frames of a libx264 clip made by ffmpeg at test time, decoded by
// ffmpeg to raw 4:2:0, with ffmpeg's conversion of each to "bgr0" as the
// reference the GPU renderer's pictures are compared with.
#pragma once

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "qrb_test/ffmpeg.h"
#include "ta/ta.h"
#include "test/support/raw_image.h"
#include "test/support/temp_dir.h"
#include "video/image.h"

namespace qov_test {

struct GpuClip {
    std::vector<qv_image *> frames;
    std::vector<std::string> refs;
    GpuClip() = default;
    GpuClip(const GpuClip &) = delete;
    GpuClip &operator=(const GpuClip &) = delete;
    ~GpuClip()
    {
        for (qv_image *img : frames)
            ta_free(img);
    }
};

// The references use bilinear chroma upsampling, H.264's left chroma siting
// and the BT.601 limited-range matrix the images are guessed to have at
// these sizes.
inline void make_gpu_clip(GpuClip &clip, int w, int h, int count)
{
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::string mp4 = qrb_test::ffmpeg_clip_line("-f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                                                     std::to_string(count) + " -c:v libx264 -pix_fmt yuv420p",
                                                 ".mp4");
    qov_test::TempDir dir("qov-gpu-clip");
    std::string yuv = dir.path + "/frames.yuv", rgb = dir.path + "/frames.rgb";
    ASSERT_EQ(qrb_test::ffmpeg_line("-i '" + mp4 + "' -f rawvideo -pix_fmt yuv420p '" + yuv + "'").status, 0);
    ASSERT_EQ(qrb_test::ffmpeg_line("-f rawvideo -pix_fmt yuv420p -s " + size + " -i '" + yuv +
                                    "' -vf 'zscale=filter=bilinear:chromalin=left:matrixin=170m:rangein=limited:"
                                    "matrix=gbr:range=full,format=gbrp,format=bgr0' -f rawvideo '" + rgb + "'")
                  .status,
              0);
    std::string data = qrb_test::read_file(yuv), pictures = qrb_test::read_file(rgb);
    size_t frame_size = (size_t)w * h * 3 / 2, picture_size = (size_t)w * h * 4;
    for (size_t n = 0; (n + 1) * frame_size <= data.size() && (n + 1) * picture_size <= pictures.size(); n++) {
        qv_image *img = qv_image_alloc(IMGFMT_420P, w, h);
        img->params.p_w = img->params.p_h = 1;
        img->params.chroma_location = QV_CHROMA_LEFT;
        qv_image_params_guess_csp(&img->params);
        qov_test::image_from_raw(img, data.data() + n * frame_size);
        img->pts = n / 25.0;
        clip.frames.push_back(img);
        clip.refs.push_back(pictures.substr(n * picture_size, picture_size));
    }
}

// PSNR in dB of the colour bytes of two "bgr0" pictures (99: equal).
inline double psnr_bgr0(const std::string &a, const std::string &b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        for (int c = 0; c < 3; c++, n++) {
            double d = (uint8_t)a[i + c] - (double)(uint8_t)b[i + c];
            sum += d * d;
        }
    }
    return sum == 0 ? 99.0 : 10 * log10(255.0 * 255.0 * n / sum);
}

} // namespace qov_test
