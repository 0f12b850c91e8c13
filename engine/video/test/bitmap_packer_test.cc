// The rectangle packer: area growth by powers of two, padding, limits, empty
// and oversized rectangles, and rows filled below shorter rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "ta/ta.h"
#include "video/out/bitmap_packer.h"

namespace {

struct Packer {
    bitmap_packer *p = ta_xnew(nullptr, bitmap_packer);
    ~Packer() { ta_free(p); }
    int pack(const std::vector<pos> &sizes)
    {
        packer_set_size(p, (int)sizes.size());
        for (size_t n = 0; n < sizes.size(); n++)
            p->in[n] = sizes[n];
        return packer_pack(p);
    }
};

struct PackCase {
    const char *name;
    int padding, w_max, h_max;
    std::vector<pos> sizes;
    int ret;
    int w, h;                // area afterwards
    std::vector<pos> result; // checked when the pack succeeded
    int bb_w, bb_h;
};

TEST(BitmapPacker, Table)
{
    const PackCase cases[] = {
        {"nothing", 0, 0, 0, {}, 0, 0, 0, {}, 0, 0},
        {"one with padding", 1, 0, 0, {{100, 20}}, 1, 128, 32, {{1, 1}}, 102, 22},
        {"wider than the limits", 0, 64, 64, {{100, 20}}, -1, 0, 0, {}, 0, 0},
        {"width 0", 0, 0, 0, {{0, 30}}, 0, 0, 0, {{0, 0}}, 0, 0},
        {"shorter one below a row", 0, 0, 0, {{30, 50}, {30, 40}, {30, 20}, {40, 10}}, 1, 128, 64,
         {{0, 0}, {30, 0}, {60, 0}, {60, 20}}, 100, 50},
        {"70000 high", 0, 0, 0, {{10, 70000}}, -1, 0, 0, {}, 0, 0},
        {"65534 high with padding", 1, 0, 0, {{10, 65534}}, -1, 0, 0, {}, 0, 0},
    };
    for (const PackCase &c : cases) {
        SCOPED_TRACE(c.name);
        Packer k;
        k.p->padding = c.padding;
        k.p->w_max = c.w_max;
        k.p->h_max = c.h_max;
        EXPECT_EQ(k.pack(c.sizes), c.ret);
        EXPECT_EQ(k.p->w, c.w);
        EXPECT_EQ(k.p->h, c.h);
        if (c.ret < 0)
            continue;
        for (size_t n = 0; n < c.result.size(); n++) {
            EXPECT_EQ(k.p->result[n].x, c.result[n].x) << n;
            EXPECT_EQ(k.p->result[n].y, c.result[n].y) << n;
        }
        if (!c.sizes.empty()) {
            pos bb[2];
            packer_get_bb(k.p, bb);
            EXPECT_EQ(bb[0].x, 0);
            EXPECT_EQ(bb[0].y, 0);
            EXPECT_EQ(bb[1].x, c.bb_w);
            EXPECT_EQ(bb[1].y, c.bb_h);
        }
    }
}

TEST(BitmapPacker, SamePackAgainKeepsTheArea)
{
    Packer k;
    k.p->padding = 1;
    EXPECT_EQ(k.pack({{100, 20}}), 1);
    EXPECT_EQ(k.pack({{100, 20}}), 0);
    EXPECT_EQ(k.p->w, 128);
    EXPECT_EQ(k.p->h, 32);
}

TEST(BitmapPacker, FailedPackKeepsTheOldArea)
{
    Packer k;
    k.p->w_max = k.p->h_max = 64;
    EXPECT_EQ(k.pack({{40, 20}}), 1);
    EXPECT_EQ(k.p->w, 64);
    EXPECT_EQ(k.p->h, 32);
    // Too many to fit into 64 x 64.
    EXPECT_EQ(k.pack(std::vector<pos>(20, {40, 20})), -1);
    EXPECT_EQ(k.p->w, 64);
    EXPECT_EQ(k.p->h, 32);
    // An oversized one between small ones fails the whole pack.
    EXPECT_EQ(k.pack({{4, 4}, {70000, 4}, {4, 4}}), -1);
    EXPECT_EQ(k.p->w, 64);
    EXPECT_EQ(k.p->h, 32);
}

TEST(BitmapPacker, ManyRectanglesDoNotOverlap)
{
    Packer k;
    k.p->padding = 1;
    std::vector<pos> sizes;
    for (int n = 0; n < 500; n++)
        sizes.push_back({1 + (n * 37) % 90, 1 + (n * 53) % 70});
    ASSERT_GE(k.pack(sizes), 0);
    std::vector<unsigned char> used((size_t)k.p->w * k.p->h);
    for (size_t n = 0; n < sizes.size(); n++) {
        pos r = k.p->result[n];
        ASSERT_LE(r.x + sizes[n].x + 1, k.p->w);
        ASSERT_LE(r.y + sizes[n].y + 1, k.p->h);
        for (int y = r.y - 1; y < r.y + sizes[n].y + 1; y++) {
            for (int x = r.x - 1; x < r.x + sizes[n].x + 1; x++) {
                ASSERT_EQ(used[(size_t)y * k.p->w + x], 0) << "rectangle " << n;
                used[(size_t)y * k.p->w + x] = 1;
            }
        }
    }
}

TEST(BitmapPacker, ResetKeepsTheLimits)
{
    Packer k;
    k.p->w_max = 512;
    k.p->h_max = 256;
    k.p->padding = 2;
    k.pack({{10, 10}});
    packer_reset(k.p);
    EXPECT_EQ(k.p->w, 0);
    EXPECT_EQ(k.p->padding, 0);
    EXPECT_EQ(k.p->asize, 0);
    EXPECT_EQ(k.p->in, nullptr);
    EXPECT_EQ(k.p->w_max, 512);
    EXPECT_EQ(k.p->h_max, 256);
}

} // namespace
