// osd_render: change ids, format choice, subtitles burned in by the filter,
// geometry change events, the client bitmap overlay, and the rescaling of
// subtitle bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "sub/test/fake_sub_driver.h"
#include "sub/test/osd_fixture.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

using qov_test::OsdFixture;

TEST(OsdRender, ChangeIds)
{
    OsdFixture f;
    osd_set_text(f.osd, "Hello");
    sub_bitmap_list *a = f.render(1280, 720);
    ASSERT_EQ(a->num_items, 1);
    EXPECT_EQ(a->items[0]->render_index, OSD_PART_TEXT);
    EXPECT_EQ(a->items[0]->format, SUBBITMAP_LIBASS);
    EXPECT_GT(a->items[0]->num_parts, 0);
    EXPECT_EQ(a->w, 1280);
    sub_bitmap_list *b = f.render(1280, 720);
    EXPECT_EQ(b->change_id, a->change_id);
    ASSERT_EQ(b->num_items, 1);
    EXPECT_EQ(b->items[0]->change_id, a->items[0]->change_id);
    osd_set_text(f.osd, "Hello, world");
    sub_bitmap_list *c = f.render(1280, 720);
    EXPECT_NE(c->change_id, b->change_id);
    // A part that disappears changes the list too.
    osd_set_text(f.osd, "");
    sub_bitmap_list *d = f.render(1280, 720);
    EXPECT_EQ(d->num_items, 0);
    EXPECT_NE(d->change_id, c->change_id);
    sub_bitmap_list *e = f.render(1280, 720);
    EXPECT_EQ(e->change_id, d->change_id);
    for (sub_bitmap_list *l : {a, b, c, d, e})
        ta_free(l);
}

TEST(OsdRender, FormatChoice)
{
    const bool bgra_only[SUBBITMAP_COUNT] = {false, false, true};
    const bool libass_only[SUBBITMAP_COUNT] = {false, true, false};
    struct Case {
        const bool *formats;
        bool force_rgba;
        int want;
    } cases[] = {
        {qv_draw_sub_formats, false, SUBBITMAP_LIBASS},
        {bgra_only, false, SUBBITMAP_BGRA},
        {qv_draw_sub_formats, true, SUBBITMAP_BGRA},
    };
    for (const Case &c : cases) {
        OsdFixture f;
        if (c.force_rgba) {
            f.env.set("force-rgba-osd-rendering", "yes");
            osd_changed(f.osd);
        }
        osd_set_text(f.osd, "Format");
        sub_bitmap_list *l = f.render(640, 360, 0, c.formats);
        ASSERT_EQ(l->num_items, 1);
        EXPECT_EQ(l->items[0]->format, c.want);
        ta_free(l);
    }
    // Produced in a format the caller does not take: dropped with an error.
    OsdFixture f;
    f.env.set("force-rgba-osd-rendering", "yes");
    osd_changed(f.osd);
    osd_set_text(f.osd, "Format");
    f.env.entries();
    sub_bitmap_list *l = f.render(640, 360, 0, libass_only);
    EXPECT_EQ(l->num_items, 0);
    bool logged = false;
    for (const qov_test::LogEntry &e : f.env.entries())
        logged |= e.level == QV_MSGL_ERR && e.text == "Can't render OSD part 2 (format 2).\n";
    EXPECT_TRUE(logged);
    ta_free(l);
}

// A subtitle source of one coverage bitmap.
struct FakeSub {
    uint8_t bits[4] = {255, 255, 255, 255};
    sd_functions driver = {};
    dec_sub *sub = nullptr;
    explicit FakeSub(qov_global *global)
    {
        driver.name = "fake";
        driver.get_bitmaps = [](sd_instance *sd, osd_res, int format, double) -> sub_bitmaps * {
            sub_bitmaps *imgs = ta_xnew(nullptr, sub_bitmaps);
            imgs->format = format == SUBBITMAP_BGRA ? SUBBITMAP_BGRA : SUBBITMAP_LIBASS;
            imgs->parts = ta_xnew(imgs, sub_bitmap);
            imgs->num_parts = 1;
            imgs->parts[0].bitmap = ((FakeSub *)sd->priv)->bits;
            imgs->parts[0].w = imgs->parts[0].dw = 1;
            imgs->parts[0].h = imgs->parts[0].dh = 1;
            imgs->parts[0].stride = 4;
            return imgs;
        };
        sub = qov_test::make_fake_dec_sub(global, &driver, this);
    }
    ~FakeSub() { qov_test::free_fake_dec_sub(sub); }
};

std::vector<int> indexes(const sub_bitmap_list *l)
{
    std::vector<int> r;
    for (int n = 0; n < l->num_items; n++)
        r.push_back(l->items[n]->render_index);
    return r;
}

TEST(OsdRender, SubtitlesRenderedInTheFilter)
{
    OsdFixture f;
    FakeSub sub(f.env.global), sub2(f.env.global);
    osd_set_sub(f.osd, 0, sub.sub);
    osd_set_sub(f.osd, 1, sub2.sub);
    osd_set_text(f.osd, "OSD");
    struct Case {
        bool in_filter;
        int flags;
        std::vector<int> want;
    } cases[] = {
        {false, 0, {0, 1, 2}},
        {false, OSD_DRAW_SUB_ONLY, {0, 1}},
        {false, OSD_DRAW_OSD_ONLY, {2}},
        {true, 0, {2}},
        {true, OSD_DRAW_SUB_FILTER, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags + 10 * c.in_filter);
        osd_set_render_subs_in_filter(f.osd, c.in_filter);
        EXPECT_EQ(osd_get_render_subs_in_filter(f.osd), c.in_filter);
        sub_bitmap_list *l = f.render(640, 360, c.flags);
        EXPECT_EQ(indexes(l), c.want);
        ta_free(l);
    }
    // The switch re-bases every part's change id above all of them.
    sub_bitmap_list *before = f.render(640, 360);
    osd_set_render_subs_in_filter(f.osd, false);
    int top = 0;
    for (int n = 0; n < MAX_OSD_PARTS; n++)
        top = std::max(top, f.part(n)->vo_change_id);
    for (int n = 0; n < MAX_OSD_PARTS; n++)
        EXPECT_EQ(f.part(n)->vo_change_id, top);
    ta_free(before);
    // Index 2 is not a subtitle slot: only the redraw notice.
    osd_query_and_reset_want_redraw(f.osd);
    int id = f.part(2)->vo_change_id;
    osd_set_sub(f.osd, 2, sub.sub);
    EXPECT_EQ(f.part(2)->vo_change_id, id);
    EXPECT_EQ(f.part(2)->sub, nullptr);
    EXPECT_TRUE(osd_query_and_reset_want_redraw(f.osd));
    EXPECT_FALSE(osd_query_and_reset_want_redraw(f.osd));
    // A hidden subtitle gives no bitmaps.
    f.env.set("sub-visibility", "no");
    uint64_t changed = UPDATE_OSD;
    sub_control(sub.sub, SD_CTRL_UPDATE_OPTS, &changed);
    sub_bitmap_list *l = f.render(640, 360, OSD_DRAW_SUB_ONLY);
    EXPECT_EQ(indexes(l), std::vector<int>{1});
    ta_free(l);
}

TEST(OsdRender, ResizeEventsPerChangedPart)
{
    OsdFixture f;
    sub_bitmap_list *l = f.render(640, 360);
    EXPECT_EQ(f.events_sent(), MAX_OSD_PARTS); // every visited part saw a new size
    ta_free(l);
    l = f.render(640, 360);
    EXPECT_EQ(f.events_sent(), MAX_OSD_PARTS);
    ta_free(l);
    osd_resize(f.osd, OsdFixture::res(640, 360));
    EXPECT_EQ(f.events_sent(), MAX_OSD_PARTS);
    osd_resize(f.osd, OsdFixture::res(800, 600));
    EXPECT_EQ(f.events_sent(), MAX_OSD_PARTS + 3); // parts 2, 3 and 4
    EXPECT_EQ(f.clients.other_player_events, 0);
    EXPECT_EQ(osd_get_vo_res(f.osd).w, 800);
    // Only subtitle parts visited: only their geometry changes.
    l = f.render(1024, 576, OSD_DRAW_SUB_ONLY);
    EXPECT_EQ(f.events_sent(), MAX_OSD_PARTS + 3 + 2);
    ta_free(l);
}

TEST(OsdRender, BitmapOverlayReportsItsChangeOnce)
{
    OsdFixture f;
    qv_image *packed = qv_image_alloc(IMGFMT_BGRA, 16, 16);
    memset(packed->planes[0], 0x80, (size_t)packed->stride[0] * 16);
    sub_bitmap part;
    part.bitmap = packed->planes[0];
    part.stride = packed->stride[0];
    part.w = part.dw = 16;
    part.h = part.dh = 16;
    part.x = 10;
    part.y = 20;
    sub_bitmaps imgs;
    imgs.format = SUBBITMAP_BGRA;
    imgs.parts = &part;
    imgs.num_parts = 1;
    imgs.packed = packed;
    imgs.change_id = 1;
    osd_set_external2(f.osd, &imgs);
    sub_bitmap_list *a = f.render(640, 360);
    ASSERT_EQ(indexes(a), std::vector<int>{OSD_PART_EXTERNAL2});
    EXPECT_EQ(f.part(OSD_PART_EXTERNAL2)->external2->change_id, 0);
    sub_bitmap_list *b = f.render(640, 360);
    EXPECT_EQ(b->items[0]->change_id, a->items[0]->change_id);
    EXPECT_EQ(b->change_id, a->change_id);
    EXPECT_EQ(b->items[0]->parts[0].x, 10);
    osd_set_external2(f.osd, nullptr);
    sub_bitmap_list *c = f.render(640, 360);
    EXPECT_EQ(c->num_items, 0);
    EXPECT_NE(c->change_id, b->change_id);
    for (sub_bitmap_list *l : {a, b, c})
        ta_free(l);
    ta_free(packed);
}

TEST(OsdRescaleBitmaps, CompensationTable)
{
    struct Case {
        double compensate_par;
        int x, y, dw, dh;
    } cases[] = {
        // 720x480 canvas onto 1920x1080: each axis scaled on its own.
        {0, 160, 90, 267, 112},
        // Half as wide, centred horizontally.
        {2, 560, 90, 133, 112},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compensate_par);
        sub_bitmap b;
        b.x = 60;
        b.y = 40;
        b.w = 100;
        b.h = 50;
        b.dw = 100;
        b.dh = 50;
        sub_bitmaps imgs;
        imgs.parts = &b;
        imgs.num_parts = 1;
        osd_rescale_bitmaps(&imgs, 720, 480, OsdFixture::res(1920, 1080), c.compensate_par);
        EXPECT_EQ(b.x, c.x);
        EXPECT_EQ(b.y, c.y);
        EXPECT_EQ(b.dw, c.dw);
        EXPECT_EQ(b.dh, c.dh);
        EXPECT_EQ(b.w, 100);
    }
}

} // namespace
