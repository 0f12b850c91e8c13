// Image files: every output format checked with ffprobe (pixel format,
// colour tags, size at the display aspect), files that are never destroyed
// by a refused or failed write, and the PNG loader's round trip.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/msg.h"
#include "options/m_option.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/log_capture.h"
#include "ta/ta.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"
#include "video/image.h"
#include "video/image_loader.h"
#include "video/image_writer.h"

namespace {

// A 4:2:0 picture with a gradient, tagged BT.709 limited range; p_w:p_h
// gives its pixel aspect.
qv_image *make_picture(int imgfmt, int w, int h, int p_w, int p_h)
{
    qv_image *img = qv_image_alloc(imgfmt, w, h);
    qv_image_params p = img->params;
    p.p_w = p_w;
    p.p_h = p_h;
    p.repr.sys = QV_CSP_BT_709;
    p.repr.levels = QV_CSP_LEVELS_TV;
    p.color.primaries = QV_CSP_PRIM_BT_709;
    p.color.transfer = QV_CSP_TRC_BT_1886;
    p.chroma_location = QV_CHROMA_LEFT;
    qv_image_params_guess_csp(&p);
    qv_image_set_params(img, &p);
    for (int pl = 0; pl < img->num_planes; pl++) {
        int bytes = qv_image_plane_bytes(img, pl, 0, qv_image_plane_w(img, pl));
        for (int y = 0; y < qv_image_plane_h(img, pl); y++) {
            uint8_t *row = img->planes[pl] + y * img->stride[pl];
            for (int x = 0; x < bytes; x++)
                row[x] = (uint8_t)(16 + (x * 3 + y * 5 + pl * 40) % 200);
        }
    }
    return img;
}

std::map<std::string, std::string> probe(const std::string &file)
{
    qov_test::ProcessResult r = qov_test::run_process(
        {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt,width,height,color_range,color_space,color_primaries,color_transfer",
         "-of", "default=noprint_wrappers=1", file});
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && !out.count(line.substr(0, eq)))
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

using qrb_test::read_file;

image_writer_opts default_opts(int format)
{
    image_writer_opts opts = *(const image_writer_opts *)image_writer_conf.defaults;
    opts.format = format;
    return opts;
}

int count_entries(const std::string &dir)
{
    qov_test::ProcessResult r = qov_test::run_process({"/bin/ls", "-A", dir});
    return (int)std::count(r.out.begin(), r.out.end(), '\n');
}

struct FormatCase {
    int format;
    const char *ext;
    const char *codec;
    const char *pix_fmt;
    const char *range;
    const char *space;      // libav colour space name as ffprobe reports it
    const char *primaries;
};

TEST(ImageWriter, AllFormatsProbeWithExpectedTagsAndDisplaySize)
{
    qov_test::TempDir dir;
    // 96x64 with 2:1 pixels shows as 192x64.
    qv_image *img = make_picture(IMGFMT_420P, 96, 64, 2, 1);
    const FormatCase cases[] = {
        // JPEG and WebP are normalised to BT.601 (full range for JPEG,
        // limited for WebP); PNG, JPEG XL and AVIF keep the source's tags.
        {AV_CODEC_ID_MJPEG, "jpg", "mjpeg", "yuvj420p", "pc", "bt470bg", "unknown"},
        {AV_CODEC_ID_PNG, "png", "png", "rgb24", "pc", "unknown", "unknown"},
        {AV_CODEC_ID_WEBP, "webp", "webp", "yuv420p", "tv", "bt470bg", "unknown"},
        {AV_CODEC_ID_JPEGXL, "jxl", "jpegxl", "rgb24", "pc", "gbr", "bt709"},
        {AV_CODEC_ID_AV1, "avif", "av1", "yuv420p", "tv", "bt709", "bt709"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.ext);
        image_writer_opts opts = default_opts(c.format);
        EXPECT_STREQ(image_writer_file_ext(&opts), c.ext);
        EXPECT_EQ(image_writer_format_from_ext(c.ext), c.format);
        std::string file = dir / (std::string("shot.") + c.ext);
        ASSERT_TRUE(write_image(img, &opts, file.c_str(), nullptr, qv_null_log, false));
        auto info = probe(file);
        EXPECT_EQ(info["codec_name"], c.codec);
        EXPECT_EQ(info["pix_fmt"], c.pix_fmt);
        EXPECT_EQ(info["width"], "192");
        EXPECT_EQ(info["height"], "64");
        EXPECT_EQ(info["color_range"], c.range);
        EXPECT_EQ(info["color_space"], c.space);
        EXPECT_EQ(info["color_primaries"], c.primaries);
    }
    // Nothing but the five files: no temporary file is left behind.
    EXPECT_EQ(count_entries(dir.path), 5);
    ta_free(img);
}

bool log_has(qov_test::LogCapture &cap, const std::string &needle)
{
    for (const qov_test::LogEntry &e : qov_test::drain_log(cap.buffer)) {
        if (e.text.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

struct DepthCase {
    int format;
    bool high_bit_depth;
    bool tag_csp;
    const char *pix_fmt;
    const char *primaries;
    const char *transfer;
    const char *space;
};

TEST(ImageWriter, HighDepthAndColourTagsFollowTheOptions)
{
    qov_test::TempDir dir;
    // A 10-bit PQ / BT.2020 source.
    qv_image *img = make_picture(pixfmt2imgfmt(AV_PIX_FMT_YUV420P10LE), 64, 48, 1, 1);
    for (int pl = 0; pl < 3; pl++) {
        for (int y = 0; y < qv_image_plane_h(img, pl); y++) {
            uint16_t *row = (uint16_t *)(img->planes[pl] + y * img->stride[pl]);
            for (int x = 0; x < qv_image_plane_w(img, pl); x++)
                row[x] = (uint16_t)(64 + (x * 13 + y * 7) % 800);
        }
    }
    qv_image_params p = img->params;
    p.repr.sys = QV_CSP_BT_2020_NC;
    p.color.primaries = QV_CSP_PRIM_BT_2020;
    p.color.transfer = QV_CSP_TRC_PQ;
    qv_image_set_params(img, &p);
    const DepthCase cases[] = {
        {AV_CODEC_ID_PNG, true, true, "rgb48be", nullptr, nullptr, nullptr},
        {AV_CODEC_ID_PNG, false, true, "rgb24", nullptr, nullptr, nullptr},
        {AV_CODEC_ID_AV1, true, true, "yuv420p10le", "bt2020", "smpte2084", "bt2020nc"},
        // Converted to BT.709 primaries and BT.601 YUV; only the matrix and
        // range are tagged then.
        {AV_CODEC_ID_AV1, true, false, "yuv420p10le", "unknown", "unknown", "smpte170m"},
    };
    int n = 0;
    for (const DepthCase &c : cases) {
        SCOPED_TRACE(n);
        image_writer_opts opts = default_opts(c.format);
        opts.high_bit_depth = c.high_bit_depth;
        opts.tag_csp = c.tag_csp;
        std::string file = dir / ("deep" + std::to_string(n++) + "." + image_writer_file_ext(&opts));
        qov_test::LogCapture cap(QV_MSGL_V);
        ASSERT_TRUE(write_image(img, &opts, file.c_str(), nullptr, cap.log, false));
        // The converted picture is tagged with its own depth, not the source's.
        EXPECT_FALSE(log_has(cap, "tagging bits_per_raw_sample"));
        auto info = probe(file);
        EXPECT_EQ(info["pix_fmt"], c.pix_fmt);
        if (c.primaries) {
            EXPECT_EQ(info["color_primaries"], c.primaries);
            EXPECT_EQ(info["color_transfer"], c.transfer);
            EXPECT_EQ(info["color_space"], c.space);
        }
    }
    ta_free(img);
}

TEST(ImageWriter, ExistingFilesSurviveRefusedAndFailedWrites)
{
    qov_test::TempDir dir;
    qov_test::LogCapture cap(QV_MSGL_V);
    qv_image *img = make_picture(IMGFMT_420P, 64, 48, 1, 1);
    const std::string earlier = "earlier contents";
    struct Case {
        const char *what;
        bool overwrite;
        const char *avif_encoder;  // null: a PNG write that works
        bool ok;
        const char *message;
    };
    const Case cases[] = {
        {"no overwrite", false, nullptr, false, "Error creating '"},
        {"failing encoder", true, "no-such-encoder", false, "Error writing file '"},
        {"overwrite", true, nullptr, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = dir.write("target.img", earlier);
        image_writer_opts opts = default_opts(c.avif_encoder ? AV_CODEC_ID_AV1 : AV_CODEC_ID_PNG);
        if (c.avif_encoder)
            opts.avif_encoder = (char *)c.avif_encoder;
        EXPECT_EQ(write_image(img, &opts, file.c_str(), nullptr, cap.log, c.overwrite), c.ok);
        if (c.ok) {
            EXPECT_EQ(probe(file)["codec_name"], "png");
        } else {
            EXPECT_EQ(read_file(file), earlier);
            EXPECT_TRUE(log_has(cap, c.message));
        }
        // Only the target itself: no temporary file stays behind.
        EXPECT_EQ(count_entries(dir.path), 1);
    }
    // Without overwriting, a new name is written.
    std::string fresh = dir / "fresh.jpg";
    EXPECT_TRUE(write_image(img, nullptr, fresh.c_str(), nullptr, cap.log, false));
    EXPECT_EQ(probe(fresh)["codec_name"], "mjpeg");
    ta_free(img);
}

// A PNG whose pHYs chunk gives pixels twice as wide as high loads at its
// display size with square pixels, like ffmpeg's own scaling to that size.
TEST(ImageWriter, PngLoaderScalesNonSquarePixelsToDisplaySize)
{
    qov_test::TempDir dir;
    std::string file = dir / "wide.png", ref = dir / "wide.rgb";
    ASSERT_EQ(qrb_test::ffmpeg_line("-f lavfi -i testsrc2=size=40x30 -vf setsar=2/1 -frames:v 1 '" + file + "'").status,
              0);
    ASSERT_EQ(qrb_test::ffmpeg_line("-i '" + file + "' -vf scale=80:30:flags=bicubic -pix_fmt rgb24 -f rawvideo '" +
                                    ref + "'")
                  .status,
              0);
    std::string bytes = read_file(file), want = read_file(ref);
    qv_image *img = load_image_png_buf(bytes.data(), bytes.size(), IMGFMT_RGB24);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->w, 80);
    EXPECT_EQ(img->h, 30);
    int d_w = 0, d_h = 0;
    qv_image_params_get_dsize(&img->params, &d_w, &d_h);
    EXPECT_EQ(d_w, 80);
    EXPECT_EQ(d_h, 30);
    EXPECT_EQ(img->params.p_w, img->params.p_h);
    EXPECT_TRUE(img->params.crop.x0 == 0 && img->params.crop.y0 == 0 && img->params.crop.x1 == 80 &&
                img->params.crop.y1 == 30);
    ASSERT_EQ(want.size(), (size_t)80 * 30 * 3);
    // Scalers differ at sharp edges: the mean difference tells a stretched
    // picture from a squeezed or shifted one.
    double sum = 0;
    for (int y = 0; y < 30; y++) {
        for (int x = 0; x < 80 * 3; x++)
            sum += abs(img->planes[0][y * img->stride[0] + x] - (uint8_t)want[y * 80 * 3 + x]);
    }
    EXPECT_LT(sum / want.size(), 8.0);
    ta_free(img);
}

TEST(ImageWriter, PngLoaderRoundTrip)
{
    qov_test::TempDir dir;
    qv_image *img = make_picture(IMGFMT_RGB24, 40, 30, 1, 1);
    img->params.repr.sys = QV_CSP_RGB;
    img->params.repr.levels = QV_CSP_LEVELS_PC;
    std::string file = dir / "round.png";
    dump_png(img, file.c_str(), qv_null_log);
    std::string bytes = read_file(file);
    ASSERT_FALSE(bytes.empty());
    qv_image *back = load_image_png_buf(bytes.data(), bytes.size(), IMGFMT_RGB24);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, 40);
    EXPECT_EQ(back->h, 30);
    for (int y = 0; y < 30; y++)
        EXPECT_EQ(memcmp(back->planes[0] + y * back->stride[0], img->planes[0] + y * img->stride[0], 40 * 3), 0);
    EXPECT_EQ(load_image_png_buf("not a png", 9, IMGFMT_RGB24), nullptr);
    ta_free(back);
    ta_free(img);
}

TEST(ImageWriter, ExtensionsAndDefaults)
{
    EXPECT_STREQ(image_writer_file_ext(nullptr), "jpg");
    EXPECT_EQ(image_writer_format_from_ext("JPG"), 0);
    EXPECT_EQ(image_writer_format_from_ext("jpeg"), AV_CODEC_ID_MJPEG);
    EXPECT_EQ(image_writer_format_from_ext(nullptr), 0);
    image_writer_opts png = default_opts(AV_CODEC_ID_PNG), jpg = default_opts(AV_CODEC_ID_MJPEG);
    EXPECT_TRUE(image_writer_flexible_csp(&png));
    EXPECT_FALSE(image_writer_flexible_csp(&jpg));
    png.tag_csp = false;
    EXPECT_FALSE(image_writer_flexible_csp(&png));
    EXPECT_TRUE(image_writer_high_depth(&png));
}

} // namespace
