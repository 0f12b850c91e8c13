// The hardware upload and download filters between software images and
// VideoToolbox frames (the video output's interop registers the device).
#include <gtest/gtest.h>
#include <sim/corevideo.h>

#include <string.h>

#include <memory>

#include "filters/f_hwtransfer.h"
#include "filters/hwdec_devices.h"
#include "filters/test/graph_fixture.h"
#include "video/image.h"
#include "video/image_pool.h"
#include "video/img_format.h"
#include "video/out/opengl/test/vt_interop_env.h"

namespace qov_test {
namespace {

// A graph whose root carries a device registry with the VideoToolbox interop.
struct HwGraph : Graph {
    qv_stream_info info = {};
    std::unique_ptr<VtInteropEnv> interop;
    explicit HwGraph(bool with_registry = true)
    {
        if (with_registry) {
            info.hwdec_devs = hwdec_devices_create();
            interop = std::make_unique<VtInteropEnv>(info.hwdec_devs, &log.global);
        }
        root->stream_info = &info;
    }
    ~HwGraph()
    {
        ta_free(root);
        root = nullptr;
        if (info.hwdec_devs) {
            interop.reset();
            hwdec_devices_destroy(info.hwdec_devs);
        }
    }
    std::string log_text()
    {
        std::string all;
        for (const LogEntry &e : log.entries())
            all += e.text;
        return all;
    }
};

// An image of the format whose bytes count up, row by row.
qv_image *pattern(int imgfmt, int w, int h, int seed)
{
    qv_image *img = qv_image_alloc(imgfmt, w, h);
    for (int p = 0; p < img->num_planes; p++) {
        int bytes = qv_image_plane_bytes(img, p, 0, w);
        for (int y = 0; y < qv_image_plane_h(img, p); y++) {
            uint8_t *row = img->planes[p] + (size_t)y * img->stride[p];
            for (int x = 0; x < bytes; x++)
                row[x] = (uint8_t)(x * 7 + y * 3 + p * 11 + seed);
        }
    }
    img->pts = seed;
    return img;
}

bool same_pixels(qv_image *a, qv_image *b)
{
    if (a->imgfmt != b->imgfmt || a->w != b->w || a->h != b->h || a->num_planes != b->num_planes)
        return false;
    for (int p = 0; p < a->num_planes; p++) {
        int bytes = qv_image_plane_bytes(a, p, 0, a->w);
        for (int y = 0; y < qv_image_plane_h(a, p); y++) {
            if (memcmp(a->planes[p] + (size_t)y * a->stride[p], b->planes[p] + (size_t)y * b->stride[p], bytes))
                return false;
        }
    }
    return true;
}

// Software images go up as VideoToolbox frames of their sub-format and come
// back down unchanged, for both sub-formats.
TEST(HwTransfer, UploadThenDownloadGivesTheSameImages)
{
    for (int fmt : {IMGFMT_NV12, IMGFMT_P010}) {
        HwGraph g;
        Source src(g.root);
        qv_hwupload up = qv_hwupload_create(g.root, IMGFMT_VIDEOTOOLBOX, fmt, false);
        ASSERT_TRUE(up.successful_init) << g.log_text();
        ASSERT_NE(up.f, nullptr);
        EXPECT_EQ(up.selected_sw_imgfmt, fmt);
        qv_hwdownload *down = qv_hwdownload_create(g.root);
        ASSERT_NE(down, nullptr);
        qv_pin_connect(up.f->pins[0], src.out());
        std::vector<qv_image *> sent;
        for (int n = 0; n < 3; n++) {
            sent.push_back(pattern(fmt, 66, 38, n));
            src.push(qv_make_frame(QV_FRAME_VIDEO, qv_image_new_ref(sent.back())));
        }
        src.push(QV_EOF_FRAME);

        // The uploader's output is of the hardware format.
        Reader hw;
        for (int n = 0; n < 100 && hw.frames.size() < 1; n++) {
            qv_filter_graph_run(g.root);
            hw.read_all(up.f->pins[1], 1);
        }
        ASSERT_EQ(hw.frames.size(), 1u);
        qv_image *hwimg = (qv_image *)hw.frames[0].data;
        EXPECT_EQ(hwimg->imgfmt, IMGFMT_VIDEOTOOLBOX);
        EXPECT_EQ(hwimg->params.hw_subfmt, fmt);
        EXPECT_EQ(hwimg->pts, 0);

        qv_pin_connect(down->f->pins[0], up.f->pins[1]);
        Reader out;
        for (int n = 0; n < 100 && !out.eof; n++) {
            qv_filter_graph_run(g.root);
            out.read_all(down->f->pins[1]);
        }
        ASSERT_EQ(out.frames.size(), 2u);
        for (size_t n = 0; n < out.frames.size(); n++) {
            qv_image *img = (qv_image *)out.frames[n].data;
            EXPECT_TRUE(same_pixels(img, sent[n + 1])) << "frame " << n + 1;
            EXPECT_EQ(img->pts, (double)(n + 1));
        }
        // The first frame downloads the same way.
        qv_image_pool *pool = qv_image_pool_new(nullptr);
        qv_image *dl = qv_image_hw_download(hwimg, pool);
        ASSERT_NE(dl, nullptr);
        EXPECT_TRUE(same_pixels(dl, sent[0]));
        ta_free(dl);
        ta_free(pool);
        for (qv_image *img : sent)
            ta_free(img);
        EXPECT_NE(g.log_text().find("upload "), std::string::npos);
    }
}

// The uploader names the format its input must have; frames already of the
// target format pass through untouched; the downloader passes software
// frames on untouched.
TEST(HwTransfer, FormatSelectionAndPassThrough)
{
    HwGraph g;
    qv_hwupload up = qv_hwupload_create(g.root, IMGFMT_VIDEOTOOLBOX, IMGFMT_420P, false);
    ASSERT_TRUE(up.successful_init);
    EXPECT_EQ(up.selected_sw_imgfmt, IMGFMT_NV12);

    Source src(g.root);
    qv_pin_connect(up.f->pins[0], src.out());
    qv_hwupload first = qv_hwupload_create(g.root, IMGFMT_VIDEOTOOLBOX, IMGFMT_NV12, false);
    ASSERT_TRUE(first.successful_init);
    // A hardware frame made by another uploader.
    Source nv12(g.root);
    qv_pin_connect(first.f->pins[0], nv12.out());
    nv12.push(qv_make_frame(QV_FRAME_VIDEO, pattern(IMGFMT_NV12, 32, 16, 5)));
    Reader made;
    for (int n = 0; n < 100 && made.frames.empty(); n++) {
        qv_filter_graph_run(g.root);
        made.read_all(first.f->pins[1], 1);
    }
    ASSERT_EQ(made.frames.size(), 1u);
    qv_image *hw = (qv_image *)made.frames[0].data;
    src.push(qv_make_frame(QV_FRAME_VIDEO, qv_image_new_ref(hw)));
    Reader passed;
    for (int n = 0; n < 100 && passed.frames.empty(); n++) {
        qv_filter_graph_run(g.root);
        passed.read_all(up.f->pins[1], 1);
    }
    ASSERT_EQ(passed.frames.size(), 1u);
    EXPECT_EQ(((qv_image *)passed.frames[0].data)->planes[3], hw->planes[3]);

    // A software frame of a format that is not an upload format fails.
    src.push(qv_make_frame(QV_FRAME_VIDEO, pattern(IMGFMT_420P, 32, 16, 1)));
    Reader none;
    for (int n = 0; n < 10; n++) {
        none.read_all(up.f->pins[1], 1);
        qv_filter_graph_run(g.root);
    }
    EXPECT_TRUE(none.frames.empty());
    EXPECT_TRUE(qv_filter_has_failed(up.f));
    EXPECT_NE(g.log_text().find("input format is not an upload format"), std::string::npos);

    qv_hwdownload *down = qv_hwdownload_create(g.root);
    Source sw(g.root);
    qv_pin_connect(down->f->pins[0], sw.out());
    qv_image *img = pattern(IMGFMT_420P, 16, 16, 2);
    sw.push(qv_make_frame(QV_FRAME_VIDEO, img));
    Reader out;
    for (int n = 0; n < 100 && out.frames.empty(); n++) {
        qv_filter_graph_run(g.root);
        out.read_all(down->f->pins[1], 1);
    }
    ASSERT_EQ(out.frames.size(), 1u);
    EXPECT_EQ(out.frames[0].data, img);
}

// A VideoToolbox frame that cannot be copied to memory fails the
// downloader: nothing of the hardware format passes on as if downloaded.
TEST(HwTransfer, FailedDownloadFailsTheFilter)
{
    HwGraph g;
    Source src(g.root);
    qv_hwupload up = qv_hwupload_create(g.root, IMGFMT_VIDEOTOOLBOX, IMGFMT_NV12, false);
    ASSERT_TRUE(up.successful_init);
    qv_hwdownload *down = qv_hwdownload_create(g.root);
    ASSERT_NE(down, nullptr);
    qv_pin_connect(up.f->pins[0], src.out());
    qv_pin_connect(down->f->pins[0], up.f->pins[1]);
    src.push(qv_make_frame(QV_FRAME_VIDEO, pattern(IMGFMT_NV12, 32, 16, 1)));
    src.push(qv_make_frame(QV_FRAME_VIDEO, pattern(IMGFMT_NV12, 32, 16, 2)));
    qrb_cv_fail_next_read_only_locks(1);
    Reader out;
    bool failed = false;
    for (int n = 0; n < 100 && !failed; n++) {
        qv_filter_graph_run(g.root);
        out.read_all(down->f->pins[1], 1);
        failed = qv_filter_has_failed(down->f);
    }
    qrb_cv_fail_next_read_only_locks(0);
    EXPECT_TRUE(failed);
    EXPECT_NE(g.log_text().find("Could not copy hardware frame to CPU memory."), std::string::npos);
    for (qv_frame &f : out.frames)
        EXPECT_NE(((qv_image *)f.data)->imgfmt, IMGFMT_VIDEOTOOLBOX);
}

// Without a device registry, or for a format no device has, creation fails.
TEST(HwTransfer, CreationFailsWithoutDevice)
{
    {
        HwGraph g(false);
        qv_hwupload up = qv_hwupload_create(g.root, IMGFMT_VIDEOTOOLBOX, IMGFMT_NV12, false);
        EXPECT_FALSE(up.successful_init);
        std::string log = g.log_text();
        EXPECT_NE(log.find("no hw context"), std::string::npos);
        EXPECT_NE(log.find("hardware format not supported"), std::string::npos);
    }
    {
        HwGraph g;
        qv_hwupload up = qv_hwupload_create(g.root, IMGFMT_VAAPI, IMGFMT_NV12, false);
        EXPECT_FALSE(up.successful_init);
        EXPECT_NE(g.log_text().find("no support for this hw format"), std::string::npos);
    }
}

}  // namespace
}  // namespace qov_test
