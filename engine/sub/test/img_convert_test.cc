// Bitmap utilities: merging bitmaps into few rectangles (distance, chains,
// capacity), the bounding box, and the blur of a BGRA bitmap.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <vector>

#include "sub/img_convert.h"

namespace {

struct Rc {
    int x0, y0, x1, y1;
};

sub_bitmap at(int x, int y, int w, int h)
{
    sub_bitmap b = {};
    b.x = x;
    b.y = y;
    b.w = b.dw = w;
    b.h = b.dh = h;
    return b;
}

struct MergeCase {
    const char *name;
    std::vector<sub_bitmap> bitmaps;
    int capacity;
    std::vector<Rc> want;
};

TEST(SubBbList, MergeTable)
{
    const MergeCase cases[] = {
        {"50 px apart merge", {at(0, 0, 10, 10), at(60, 0, 10, 10)}, 15, {{0, 0, 70, 10}}},
        {"51 px apart stay", {at(0, 0, 10, 10), at(61, 0, 10, 10)}, 15, {{0, 0, 10, 10}, {61, 0, 71, 10}}},
        {"a chain of three",
         {at(0, 0, 10, 10), at(110, 0, 10, 10), at(55, 0, 10, 10)},
         15,
         {{0, 0, 120, 10}}},
        {"capacity 1", {at(0, 0, 10, 10), at(500, 400, 10, 10), at(1000, 0, 5, 5)}, 1, {{0, 0, 1005, 410}}},
        {"empty", {}, 15, {}},
        {"capacity 0", {at(0, 0, 10, 10)}, 0, {}},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sub_bitmap> parts = c.bitmaps;
        sub_bitmaps sbs = {};
        sbs.parts = parts.data();
        sbs.num_parts = (int)parts.size();
        qv_rect rcs[16];
        int n = qv_get_sub_bb_list(&sbs, rcs, c.capacity);
        ASSERT_EQ(n, (int)c.want.size());
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(rcs[i].x0, c.want[i].x0) << i;
            EXPECT_EQ(rcs[i].y0, c.want[i].y0) << i;
            EXPECT_EQ(rcs[i].x1, c.want[i].x1) << i;
            EXPECT_EQ(rcs[i].y1, c.want[i].y1) << i;
        }
    }
}

TEST(SubBbList, RemoveIntersectingKeepsOrderOfTheRest)
{
    qv_rect list[] = {{0, 0, 10, 10}, {500, 0, 510, 10}, {20, 0, 30, 10}, {900, 0, 910, 10}};
    int count = 4;
    remove_intersecting_rcs(list, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0].x1, 30);
    EXPECT_EQ(list[1].x0, 500);
    EXPECT_EQ(list[2].x0, 900);
}

TEST(SubBitmapsBb, Table)
{
    struct Case {
        const char *name;
        std::vector<sub_bitmap> bitmaps;
        bool nonempty;
        Rc want;
    } cases[] = {
        {"two", {at(10, 20, 5, 5), at(30, 5, 10, 2)}, true, {10, 5, 40, 25}},
        {"empty list", {}, false, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}},
        {"zero width", {at(10, 20, 0, 5)}, false, {10, 20, 10, 25}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sub_bitmap> parts = c.bitmaps;
        sub_bitmaps sbs = {};
        sbs.parts = parts.data();
        sbs.num_parts = (int)parts.size();
        qv_rect bb;
        EXPECT_EQ(qv_sub_bitmaps_bb(&sbs, &bb), c.nonempty);
        EXPECT_EQ(bb.x0, c.want.x0);
        EXPECT_EQ(bb.y0, c.want.y0);
        EXPECT_EQ(bb.x1, c.want.x1);
        EXPECT_EQ(bb.y1, c.want.y1);
    }
}

TEST(BlurRgbaSubBitmap, SpreadsAPointAndKeepsAFlatArea)
{
    const int w = 16, h = 16, stride = w * 4 + 8;
    std::vector<uint8_t> pix((size_t)stride * h, 0);
    for (int c = 0; c < 4; c++)
        pix[(size_t)8 * stride + 8 * 4 + c] = 255;
    sub_bitmap b = at(0, 0, w, h);
    b.bitmap = pix.data();
    b.stride = stride;
    qv_blur_rgba_sub_bitmap(&b, 2.0);
    int centre = pix[(size_t)8 * stride + 8 * 4 + 3];
    int near = pix[(size_t)8 * stride + 9 * 4 + 3];
    EXPECT_LT(centre, 255);
    EXPECT_GT(near, 0);
    EXPECT_EQ(pix[0 + 3], 0);
    // The row padding beyond the bitmap is not touched.
    EXPECT_EQ(pix[(size_t)8 * stride + w * 4], 0);

    std::vector<uint8_t> flat((size_t)stride * h, 0);
    for (int y = 0; y < h; y++)
        memset(&flat[(size_t)y * stride], 100, w * 4);
    b.bitmap = flat.data();
    qv_blur_rgba_sub_bitmap(&b, 0.0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w * 4; x++)
            ASSERT_NEAR(flat[(size_t)y * stride + x], 100, 1) << x << "," << y;
}

} // namespace
