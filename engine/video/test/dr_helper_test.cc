// The direct-rendering allocator: allocations run on the owner thread,
// releases from other threads wait for the owner, and a release while no
// owner is set runs at the queue's next processing, or by the next owner or
// destruction when nobody processes it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <thread>

#include "misc/dispatch.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/dr_helper.h"

namespace {

struct Allocator {
    std::atomic<int> freed{0};
    std::thread::id alloc_thread;

    static void free_data(void *opaque, uint8_t *data)
    {
        ((Allocator *)opaque)->freed++;
        free(data);
    }
    static qv_image *get_image(void *ctx, int imgfmt, int w, int h, int align, int)
    {
        Allocator *a = (Allocator *)ctx;
        a->alloc_thread = std::this_thread::get_id();
        int size = (int)qv_image_get_alloc_size(imgfmt, w, h, align);
        uint8_t *data = (uint8_t *)aligned_alloc(64, (size + 63) / 64 * 64);
        return qv_image_from_buffer(imgfmt, w, h, align, data, size, a, free_data);
    }
};

struct Rig {
    Allocator alloc;
    qv_dispatch_queue *dispatch = qv_dispatch_create(nullptr);
    dr_helper *dr = dr_helper_create(dispatch, Allocator::get_image, &alloc);
    ~Rig()
    {
        ta_free(dr);
        ta_free(dispatch);
    }

    // Allocates on another thread while this (owner) thread serves the queue.
    qv_image *get_from_other_thread()
    {
        std::atomic<qv_image *> img{nullptr};
        std::atomic<bool> done{false};
        std::thread t([&] {
            img = dr_helper_get_image(dr, IMGFMT_420P, 64, 36, 64, 0);
            done = true;
        });
        while (!done)
            qv_dispatch_queue_process(dispatch, 0.01);
        t.join();
        return img;
    }
    static void free_on_other_thread(qv_image *img)
    {
        std::thread([img] { ta_free(img); }).join();
    }
};

TEST(DrHelper, ForeignReleasesRunOnTheOwner)
{
    Rig r;
    dr_helper_acquire_thread(r.dr);
    qv_image *img = r.get_from_other_thread();
    ASSERT_TRUE(img);
    EXPECT_EQ(r.alloc.alloc_thread, std::this_thread::get_id());
    EXPECT_EQ(dr_helper_in_flight(r.dr), 1);
    Rig::free_on_other_thread(img);
    EXPECT_EQ(dr_helper_in_flight(r.dr), 1); // waits for the owner
    EXPECT_EQ(r.alloc.freed, 0);
    qv_dispatch_queue_process(r.dispatch, 0);
    EXPECT_EQ(dr_helper_in_flight(r.dr), 0);
    EXPECT_EQ(r.alloc.freed, 1);
    // A release on the owner thread is immediate.
    img = r.get_from_other_thread();
    ta_free(img);
    EXPECT_EQ(dr_helper_in_flight(r.dr), 0);
    EXPECT_EQ(r.alloc.freed, 2);
    dr_helper_release_thread(r.dr);
}

// The render context names no owner while it plays: the thread that
// processes its queue frees what other threads released, frame after frame.
TEST(DrHelper, ReleasesWithoutOwnerRunWhereTheQueueIsProcessed)
{
    Rig r;
    for (int n = 1; n <= 300; n++) {
        qv_image *img = r.get_from_other_thread();
        ASSERT_TRUE(img);
        Rig::free_on_other_thread(img);
        EXPECT_EQ(r.alloc.freed, n - 1);
        qv_dispatch_queue_process(r.dispatch, 0);
        ASSERT_EQ(dr_helper_in_flight(r.dr), 0) << "after frame " << n;
        EXPECT_EQ(r.alloc.freed, n);
    }
}

TEST(DrHelper, ReleaseWithoutOwnerRunsLater)
{
    for (bool next_owner : {true, false}) {
        SCOPED_TRACE(next_owner);
        Rig r;
        dr_helper_acquire_thread(r.dr);
        qv_image *img = r.get_from_other_thread();
        ASSERT_TRUE(img);
        dr_helper_release_thread(r.dr);
        ta_free(img); // no owner now
        EXPECT_EQ(dr_helper_in_flight(r.dr), 1);
        EXPECT_EQ(r.alloc.freed, 0);
        if (next_owner) {
            std::thread([&] {
                dr_helper_acquire_thread(r.dr);
                EXPECT_EQ(dr_helper_in_flight(r.dr), 0);
                dr_helper_release_thread(r.dr);
            }).join();
            EXPECT_EQ(r.alloc.freed, 1);
        }
        ta_free(r.dr); // destruction runs what is left and does not assert
        r.dr = nullptr;
        EXPECT_EQ(r.alloc.freed, 1);
    }
}

} // namespace
