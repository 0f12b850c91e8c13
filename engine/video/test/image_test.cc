// Images: allocation limits and layout, references and writeability, crop,
// flip, clearing to black (including against ffmpeg's own black), and the
// parameters' display size, validity, text and colour guesses.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

struct ImageDeleter {
    void operator()(qv_image *img) const { ta_free(img); }
};
using ImagePtr = std::unique_ptr<qv_image, ImageDeleter>;

TEST(Image, AllocationLimitsAndLayout)
{
    EXPECT_EQ(qv_image_alloc(IMGFMT_420P, 0, 0), nullptr);
    EXPECT_EQ(qv_image_alloc(IMGFMT_VIDEOTOOLBOX, 64, 64), nullptr);
    EXPECT_EQ(qv_image_alloc(IMGFMT_420P, 16384, 16384), nullptr);
    EXPECT_EQ(qv_image_get_alloc_size(IMGFMT_420P, 16384, 16384, 64), -1);
    // Sizes whose products overflow 32 bits are refused, not wrapped.
    EXPECT_EQ(qv_image_alloc(IMGFMT_BGRA, 65536, 65536), nullptr);
    EXPECT_EQ(qv_image_get_alloc_size(IMGFMT_BGRA, 2147483647, 2, 64), -1);
    EXPECT_EQ(qv_image_alloc(IMGFMT_BGRA, -5, 10), nullptr);
    ImagePtr big(qv_image_alloc(IMGFMT_420P, 4096, 2160));
    EXPECT_NE(big, nullptr);

    ImagePtr tiny(qv_image_alloc(IMGFMT_420P, 1, 1));
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->stride[0], 64);
    EXPECT_EQ(tiny->stride[1], 64);
    for (int p = 0; p < 3; p++)
        EXPECT_EQ((uintptr_t)tiny->planes[p] % 64, 0u);
    // 2x2 pixels padded to 32 lines: luma 64 * 32, chroma 64 * 16 each.
    EXPECT_EQ(qv_image_get_alloc_size(IMGFMT_420P, 1, 1, 64), 64 * 32 + 2 * 64 * 16);
    EXPECT_EQ(tiny->planes[1] - tiny->planes[0], 64 * 32);
}

TEST(Image, ReferencesAndWriteability)
{
    ImagePtr img(qv_image_alloc(IMGFMT_Y8, 16, 4));
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(qv_image_is_writeable(img.get()));
    memset(img->planes[0], 7, img->stride[0] * 4);
    ImagePtr ref(qv_image_new_ref(img.get()));
    EXPECT_EQ(ref->planes[0], img->planes[0]);
    EXPECT_FALSE(qv_image_is_writeable(img.get()));
    uint8_t *shared = ref->planes[0];
    ASSERT_TRUE(qv_image_make_writeable(ref.get()));
    EXPECT_NE(ref->planes[0], shared);
    EXPECT_EQ(ref->planes[0][5], 7);
    EXPECT_TRUE(qv_image_is_writeable(img.get()));

    qv_image *slot = nullptr;
    qv_image_setrefp(&slot, img.get());
    qv_image *held = slot;
    qv_image_setrefp(&slot, held);
    EXPECT_EQ(slot, held);
    qv_image_unrefp(&slot);
    EXPECT_EQ(slot, nullptr);

    // A dummy (data-less) image gets an independent copy from new_ref.
    ImagePtr dummy(qv_image_new_dummy_ref(img.get()));
    EXPECT_EQ(dummy->bufs[0], nullptr);
    ImagePtr copy(qv_image_new_ref(dummy.get()));
    ASSERT_NE(copy->bufs[0], nullptr);
    EXPECT_NE(copy->planes[0], img->planes[0]);
    EXPECT_EQ(copy->planes[0][3], 7);
}

int custom_frees = 0;
void count_free(void *arg)
{
    (*(int *)arg)++;
}

TEST(Image, CustomReferenceIsNeverWriteable)
{
    ImagePtr src(qv_image_alloc(IMGFMT_Y8, 8, 2));
    src->planes[0][0] = 42;
    custom_frees = 0;
    qv_image *custom = qv_image_new_custom_ref(src.get(), &custom_frees, count_free);
    EXPECT_FALSE(qv_image_is_writeable(custom));
    ASSERT_TRUE(qv_image_make_writeable(custom));
    EXPECT_EQ(custom_frees, 1);
    EXPECT_EQ(custom->planes[0][0], 42);
    ta_free(custom);
    EXPECT_EQ(custom_frees, 1);
}

TEST(Image, CropAndFlip)
{
    ImagePtr img(qv_image_alloc(IMGFMT_420P, 64, 32));
    img->params.crop = {1, 2, 3, 4};
    uint8_t *p0 = img->planes[0], *p1 = img->planes[1];
    qv_image_crop(img.get(), 8, 4, 40, 20);
    EXPECT_EQ(img->w, 32);
    EXPECT_EQ(img->params.h, 16);
    EXPECT_EQ(img->planes[0], p0 + 4 * img->stride[0] + 8);
    EXPECT_EQ(img->planes[1], p1 + 2 * img->stride[1] + 4);
    EXPECT_EQ(img->params.crop.x1, 3);
    uint8_t *before[3] = {img->planes[0], img->planes[1], img->planes[2]};
    int stride0 = img->stride[0];
    qv_image_vflip(img.get());
    EXPECT_EQ(img->stride[0], -stride0);
    EXPECT_EQ(img->planes[0], before[0] + 15 * stride0);
    qv_image_vflip(img.get());
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(img->planes[p], before[p]);
}

TEST(Image, ClearValuesPerFormatKind)
{
    struct Case {
        int fmt;
        qv_csp_levels levels;
        int plane;
        std::vector<uint8_t> first_bytes;
    };
    const Case cases[] = {
        {IMGFMT_420P, QV_CSP_LEVELS_TV, 0, {16, 16}},
        {IMGFMT_420P, QV_CSP_LEVELS_TV, 1, {128, 128}},
        {IMGFMT_420P, QV_CSP_LEVELS_PC, 0, {0, 0}},
        {IMGFMT_420P, QV_CSP_LEVELS_PC, 2, {128}},
        {IMGFMT_P010, QV_CSP_LEVELS_TV, 0, {0x00, 0x10}},
        {IMGFMT_P010, QV_CSP_LEVELS_TV, 1, {0x00, 0x80, 0x00, 0x80}},
        {IMGFMT_UYVY, QV_CSP_LEVELS_TV, 0, {128, 16, 128, 16}},
        {pixfmt2imgfmt(AV_PIX_FMT_YUVA444P), QV_CSP_LEVELS_TV, 3, {0, 0}},
        {IMGFMT_BGRA, QV_CSP_LEVELS_AUTO, 0, {0, 0, 0, 0}},
        {pixfmt2imgfmt(AV_PIX_FMT_MONOWHITE), QV_CSP_LEVELS_AUTO, 0, {0xff}},
        {pixfmt2imgfmt(AV_PIX_FMT_MONOBLACK), QV_CSP_LEVELS_AUTO, 0, {0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fmt << " plane " << c.plane);
        ImagePtr img(qv_image_alloc(c.fmt, 16, 4));
        ASSERT_NE(img, nullptr);
        memset(img->bufs[0]->data, 0x55, img->bufs[0]->size);
        img->params.repr.levels = c.levels;
        qv_image_clear(img.get(), 0, 0, 16, 4);
        for (size_t n = 0; n < c.first_bytes.size(); n++)
            EXPECT_EQ(img->planes[c.plane][n], c.first_bytes[n]) << "byte " << n;
    }
    // Only whole pixel groups of packed 4:2:2 are written.
    ImagePtr uyvy(qv_image_alloc(IMGFMT_UYVY, 8, 2));
    memset(uyvy->planes[0], 0x55, uyvy->stride[0] * 2);
    qv_image_clear(uyvy.get(), 0, 0, 3, 2);
    EXPECT_EQ(uyvy->planes[0][3], 16);
    EXPECT_EQ(uyvy->planes[0][4], 0x55);
}

TEST(Image, ClearOutsideRectangle)
{
    auto fresh = [] {
        ImagePtr img(qv_image_alloc(IMGFMT_Y8, 8, 8));
        img->params.repr.levels = QV_CSP_LEVELS_PC;
        memset(img->planes[0], 0x55, img->stride[0] * 8);
        return img;
    };
    auto count_cleared = [](const qv_image *img) {
        int n = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                n += img->planes[0][y * img->stride[0] + x] == 0;
        return n;
    };
    ImagePtr img = fresh();
    qv_image_clear_rc_inv(img.get(), {2, 2, 6, 6});
    EXPECT_EQ(count_cleared(img.get()), 64 - 16);
    img = fresh();
    qv_image_clear_rc_inv(img.get(), {0, 0, 8, 8});
    EXPECT_EQ(count_cleared(img.get()), 0);
    // Nothing of a disjoint rectangle lies on the image: all of it is outside.
    img = fresh();
    qv_image_clear_rc_inv(img.get(), {20, 20, 30, 30});
    EXPECT_EQ(count_cleared(img.get()), 64);
}

struct BlackCase {
    AVPixelFormat pix;
    bool full;
    std::string file;
};

// ffmpeg's black for each case, as raw planes in the case's file; one ffmpeg
// process writes a batch of outputs.
void render_ffmpeg_black(std::vector<BlackCase> &cases, int w, int h)
{
    char size[48];
    snprintf(size, sizeof(size), "color=black:s=%dx%d", w, h);
    for (size_t first = 0; first < cases.size(); first += 40) {
        std::vector<std::string> argv = {"-f", "lavfi", "-i", size};
        for (size_t n = first; n < std::min(cases.size(), first + 40); n++) {
            const BlackCase &c = cases[n];
            argv.insert(argv.end(), {"-frames:v", "1", "-vf",
                                     std::string("scale=out_range=") + (c.full ? "full" : "limited") +
                                         ",format=" + av_get_pix_fmt_name(c.pix),
                                     "-f", "rawvideo", "-y", c.file});
        }
        qrb_test::ffmpeg(argv);
    }
}

using qrb_test::read_file;

// Whether every sample of two renderings of one plane layout agrees: within
// one step for 8-bit and low-aligned samples, and in the top byte for 16-bit
// and high-aligned samples. libswscale's black is off by rounding in some
// layouts (1 in 16-bit full range, 127 for yuyv422 full-range chroma) and
// widens 8-bit values by repeating the byte (p010/p016 limited: 0x1010,
// 0x8080), where the engine writes the exact 0x1000 and 0x8000.
bool samples_close(const qv_imgfmt_desc &fmt, const std::string &a, const std::string &b)
{
    const qv_imgfmt_comp_desc &c = fmt.comps[0].size ? fmt.comps[0] : fmt.comps[3];
    bool words = c.size == 16 && !(fmt.flags & QV_FMTFLAG_BE) && (fmt.flags & QV_FMTFLAG_BYTE_COMPS);
    int shift = c.pad < 0 ? 0 : 8;
    if (words) {
        for (size_t n = 0; n + 2 <= a.size(); n += 2) {
            uint16_t x, y;
            memcpy(&x, a.data() + n, 2);
            memcpy(&y, b.data() + n, 2);
            if (abs((x >> shift) - (y >> shift)) > 1)
                return false;
        }
        return true;
    }
    if (fmt.flags & QV_FMTFLAG_BE && c.size == 16) {
        for (size_t n = 0; n + 2 <= a.size(); n += 2) {
            int x = (uint8_t)a[n] << 8 | (uint8_t)a[n + 1], y = (uint8_t)b[n] << 8 | (uint8_t)b[n + 1];
            if (abs((x >> shift) - (y >> shift)) > 1)
                return false;
        }
        return true;
    }
    for (size_t n = 0; n < a.size(); n++) {
        if (abs((uint8_t)a[n] - (uint8_t)b[n]) > 1)
            return false;
    }
    return true;
}

// Formats with bits outside every component (padding such as the X of
// 0rgb or x2rgb10), which ffmpeg fills with ones and the engine with zeros.
bool has_padding_bits(const qv_imgfmt_desc &fmt)
{
    if (!(fmt.flags & QV_FMTFLAG_COMPS))
        return false;
    int bits[4] = {};
    for (const qv_imgfmt_comp_desc &c : fmt.comps)
        bits[c.plane] += c.size;
    for (int p = 0; p < fmt.num_planes; p++) {
        if (bits[p] < fmt.bpp[p])
            return true;
    }
    return false;
}

TEST(Image, ClearMatchesFfmpegBlack)
{
    const int w = 16, h = 4;
    qov_test::TempDir dir("qov-black");
    std::vector<BlackCase> cases;
    for (const AVPixFmtDescriptor *pd = av_pix_fmt_desc_next(nullptr); pd; pd = av_pix_fmt_desc_next(pd)) {
        AVPixelFormat pix = av_pix_fmt_desc_get_id(pd);
        // ffmpeg renders opaque black (alpha at its maximum) where the engine
        // clears to transparent black; palettes and bitstreams have no fixed
        // bytes; the JPEG-range aliases are full range whatever is asked;
        // float formats the engine clears to 0.0, ffmpeg's float gray holds
        // limited-range values.
        if (pd->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL |
                         AV_PIX_FMT_FLAG_FLOAT |
                         AV_PIX_FMT_FLAG_BITSTREAM) || pix == AV_PIX_FMT_YUVJ420P || pix == AV_PIX_FMT_YUVJ422P ||
            pix == AV_PIX_FMT_YUVJ444P || pix == AV_PIX_FMT_YUVJ440P || pix == AV_PIX_FMT_YUVJ411P)
            continue;
        if (!sws_isSupportedOutput(pix) || has_padding_bits(qv_imgfmt_get_desc(pixfmt2imgfmt(pix))))
            continue;
        for (bool full : {false, true})
            cases.push_back({pix, full, dir.path + "/" + pd->name + (full ? "-full" : "-limited") + ".raw"});
    }
    render_ffmpeg_black(cases, w, h);
    int compared = 0;
    for (const BlackCase &c : cases) {
        SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.pix) << (c.full ? " full" : " limited"));
        std::string want = read_file(c.file);
        if (want.empty())
            continue;
        ImagePtr img(qv_image_alloc(pixfmt2imgfmt(c.pix), w, h));
        ASSERT_NE(img, nullptr);
        img->params.repr.levels = c.full ? QV_CSP_LEVELS_PC : QV_CSP_LEVELS_TV;
        memset(img->bufs[0]->data, 0x55, img->bufs[0]->size);
        qv_image_clear(img.get(), 0, 0, w, h);
        std::string got;
        for (int p = 0; p < img->num_planes; p++) {
            int line = qv_image_plane_bytes(img.get(), p, 0, w);
            for (int y = 0; y < qv_image_plane_h(img.get(), p); y++)
                got.append((const char *)img->planes[p] + y * img->stride[p], line);
        }
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(samples_close(img->fmt, got, want));
        compared++;
    }
    EXPECT_GT(compared, 80);
}

}  // namespace
