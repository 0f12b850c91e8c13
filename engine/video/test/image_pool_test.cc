// Image pools (steady-state reuse without allocation, release on other
// threads, clearing while images are out, LRU order, allocator callbacks)
// and the hardware download, upload and map paths of VideoToolbox frames.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

#include "ta/ta.h"
#include "video/image_pool.h"
#include "video/vt_frames.h"

namespace {

struct CountingAllocator {
    int calls = 0;
    int w_override = 0;
    bool fail = false;
    static qv_image *alloc(void *ctx, int fmt, int w, int h)
    {
        CountingAllocator *a = (CountingAllocator *)ctx;
        a->calls++;
        if (a->fail)
            return nullptr;
        return qv_image_alloc(fmt, a->w_override ? a->w_override : w, h);
    }
};

TEST(ImagePool, SteadyStateAllocatesNothing)
{
    void *parent = ta_new_context(nullptr);
    qv_image_pool *pool = qv_image_pool_new(parent);
    CountingAllocator counter;
    qv_image_pool_set_allocator(pool, CountingAllocator::alloc, &counter);
    std::vector<uint8_t *> seen;
    for (int frame = 0; frame < 500; frame++) {
        // Three frames in flight, as a decoder with a short queue keeps them.
        qv_image *a = qv_image_pool_get(pool, IMGFMT_NV12, 320, 180);
        qv_image *b = qv_image_pool_get(pool, IMGFMT_NV12, 320, 180);
        qv_image *c = qv_image_pool_get(pool, IMGFMT_NV12, 320, 180);
        ASSERT_TRUE(a && b && c);
        EXPECT_TRUE(qv_image_is_writeable(a));
        if (frame == 0)
            seen = {a->planes[0], b->planes[0], c->planes[0]};
        else
            EXPECT_EQ(std::vector<uint8_t *>({a->planes[0], b->planes[0], c->planes[0]}), seen);
        ta_free(a);
        ta_free(b);
        ta_free(c);
    }
    EXPECT_EQ(counter.calls, 3);
    ta_free(parent);
}

TEST(ImagePool, ReleaseOnOtherThreadsAndClearWhileOut)
{
    qv_image_pool *pool = qv_image_pool_new(nullptr);
    for (int round = 0; round < 50; round++) {
        std::vector<qv_image *> out;
        for (int n = 0; n < 4; n++)
            out.push_back(qv_image_pool_get(pool, IMGFMT_420P, 64, 64));
        std::thread releaser([&] {
            for (qv_image *img : out)
                ta_free(img);
        });
        releaser.join();
    }
    // A new size while images are out: the out ones stay valid until released.
    qv_image *old = qv_image_pool_get(pool, IMGFMT_420P, 64, 64);
    memset(old->planes[0], 9, 64);
    qv_image *fresh = qv_image_pool_get(pool, IMGFMT_420P, 32, 32);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(old->planes[0][63], 9);
    ta_free(pool); // freeing the pool with images out
    std::thread([&] {
        memset(old->planes[0], 1, 64);
        ta_free(old);
        ta_free(fresh);
    }).join();

    // Without a pool: an ordinary image that belongs to nobody.
    qv_image *plain = qv_image_pool_get(nullptr, IMGFMT_420P, 8, 8);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(qv_image_is_writeable(plain));
    ta_free(plain);
}

TEST(ImagePool, LruOrderAndAllocatorFailures)
{
    for (bool lru : {false, true}) {
        qv_image_pool *pool = qv_image_pool_new(nullptr);
        if (lru)
            qv_image_pool_set_lru(pool);
        qv_image *a = qv_image_pool_get(pool, IMGFMT_Y8, 16, 16);
        qv_image *b = qv_image_pool_get(pool, IMGFMT_Y8, 16, 16);
        uint8_t *pa = a->planes[0], *pb = b->planes[0];
        ta_free(a);
        ta_free(b);
        qv_image *c = qv_image_pool_get(pool, IMGFMT_Y8, 16, 16);
        EXPECT_EQ(c->planes[0], pa);
        ta_free(c);
        qv_image *d = qv_image_pool_get(pool, IMGFMT_Y8, 16, 16);
        EXPECT_EQ(d->planes[0], lru ? pb : pa);
        ta_free(d);
        ta_free(pool);
    }

    qv_image_pool *pool = qv_image_pool_new(nullptr);
    CountingAllocator counter;
    qv_image_pool_set_allocator(pool, CountingAllocator::alloc, &counter);
    counter.fail = true;
    EXPECT_EQ(qv_image_pool_get(pool, IMGFMT_Y8, 16, 16), nullptr);
    counter.fail = false;
    counter.w_override = 20;
    EXPECT_EQ(qv_image_pool_get(pool, IMGFMT_Y8, 16, 16), nullptr);
    qv_image *odd = qv_image_pool_get_no_alloc(pool, IMGFMT_Y8, 20, 16);
    EXPECT_NE(odd, nullptr); // the mismatching image stayed in the pool
    ta_free(odd);
    ta_free(pool);
}

TEST(ImagePool, MakeWriteable)
{
    qv_image_pool *pool = qv_image_pool_new(nullptr);
    qv_image *img = qv_image_alloc(IMGFMT_Y8, 16, 4);
    img->planes[0][1] = 77;
    uint8_t *own = img->planes[0];
    ASSERT_TRUE(qv_image_pool_make_writeable(pool, img));
    EXPECT_EQ(img->planes[0], own); // already writeable: unchanged
    qv_image *ref = qv_image_new_ref(img);
    ASSERT_TRUE(qv_image_pool_make_writeable(pool, ref));
    EXPECT_NE(ref->planes[0], own);
    EXPECT_EQ(ref->planes[0][1], 77);
    EXPECT_TRUE(qv_image_is_writeable(ref));
    ta_free(ref);
    ta_free(img);
    ta_free(pool);
}

qv_image *nv12_pattern(int w, int h)
{
    qv_image *img = qv_image_alloc(IMGFMT_NV12, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            img->planes[0][y * img->stride[0] + x] = (uint8_t)(x * 3 + y);
    for (int y = 0; y < h / 2; y++)
        for (int x = 0; x < w; x++)
            img->planes[1][y * img->stride[1] + x] = (uint8_t)(255 - x - y);
    return img;
}

bool same_nv12(const qv_image *a, const qv_image *b)
{
    for (int p = 0; p < 2; p++)
        for (int y = 0; y < qv_image_plane_h(a, p); y++)
            if (memcmp(a->planes[p] + y * a->stride[p], b->planes[p] + y * b->stride[p], a->w))
                return false;
    return true;
}

TEST(HardwareTransfer, VideoToolboxUploadDownloadMap)
{
    AVBufferRef *frames = qv_vt_frames_ctx_new(IMGFMT_NV12, 64, 48);
    ASSERT_NE(frames, nullptr);
    qv_image *sw = nv12_pattern(64, 32);
    sw->params.rotate = 180;

    qv_image *hw = qv_av_pool_image_hw_upload(frames, sw);
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->imgfmt, IMGFMT_VIDEOTOOLBOX);
    EXPECT_EQ(hw->params.hw_subfmt, IMGFMT_NV12);
    EXPECT_EQ(hw->w, 64);
    EXPECT_EQ(hw->h, 32);
    EXPECT_EQ(hw->params.rotate, 180);
    CVPixelBufferRef pb = (CVPixelBufferRef)hw->planes[3];
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(pb), (OSType)kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(qv_image_hw_download_get_sw_format(hw), IMGFMT_NV12);

    // The frames context is larger than the picture: the download has the
    // picture's size.
    qv_image_pool *pool = qv_image_pool_new(nullptr);
    qv_image *down = qv_image_hw_download(hw, pool);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->imgfmt, IMGFMT_NV12);
    EXPECT_EQ(down->w, 64);
    EXPECT_EQ(down->h, 32);
    EXPECT_EQ(down->params.rotate, 180);
    EXPECT_TRUE(same_nv12(down, sw));

    // References share the pixel buffer; it lives until the last one goes.
    qv_image *ref = qv_image_new_ref(hw);
    EXPECT_EQ(ref->planes[3], hw->planes[3]);
    ta_free(hw);
    qv_image *down2 = qv_image_hw_download(ref, pool);
    ASSERT_NE(down2, nullptr);
    EXPECT_TRUE(same_nv12(down2, sw));

    // Upload into an existing frame, then mapping (which VideoToolbox
    // frames do not support).
    qv_image *other = nv12_pattern(64, 32);
    other->planes[0][0] ^= 0xff;
    EXPECT_TRUE(qv_image_hw_upload(ref, other));
    qv_image *down3 = qv_image_hw_download(ref, pool);
    EXPECT_TRUE(same_nv12(down3, other));
    EXPECT_EQ(qv_av_pool_image_hw_map(frames, sw), nullptr);
    qv_image *small = nv12_pattern(32, 32);
    EXPECT_FALSE(qv_image_hw_upload(ref, small));

    qv_image *no_ctx = qv_image_alloc(IMGFMT_NV12, 8, 8);
    EXPECT_EQ(qv_image_hw_download(no_ctx, pool), nullptr);
    EXPECT_EQ(qv_image_hw_download_get_sw_format(no_ctx), 0);
    for (qv_image *img : {sw, ref, down, down2, down3, other, small, no_ctx})
        ta_free(img);
    ta_free(pool);
    av_buffer_unref(&frames);
}

TEST(HardwareTransfer, FramesPoolUpkeepRefusesBadRequests)
{
    AVBufferRef *ctx = qv_vt_frames_ctx_new(IMGFMT_NV12, 16, 16);
    ASSERT_NE(ctx, nullptr);
    AVBufferRef *device = av_buffer_alloc(16);
    EXPECT_FALSE(qv_update_av_hw_frames_pool(&ctx, device, IMGFMT_VIDEOTOOLBOX, IMGFMT_NV12, 0, 16, false));
    EXPECT_EQ(ctx, nullptr);
    EXPECT_FALSE(qv_update_av_hw_frames_pool(&ctx, nullptr, IMGFMT_VIDEOTOOLBOX, IMGFMT_NV12, 16, 16, false));
    EXPECT_FALSE(qv_update_av_hw_frames_pool(&ctx, device, IMGFMT_VIDEOTOOLBOX, IMGFMT_420PF, 16, 16, false));
    EXPECT_EQ(ctx, nullptr);
    av_buffer_unref(&device);
}

}  // namespace
