// OSD text: the escaping of message text, symbol markers, the OSD bar's ASS
// events, client overlays (z order, hiding, bounding boxes) and the
// geometry and symbol coverage of rendered text with DejaVu Sans.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "misc/bstr.h"
#include "sub/osd_font.h"
#include "sub/test/osd_fixture.h"
#include "ta/ta.h"

namespace {

using qov_test::OsdFixture;

std::string mangle(const std::string &in, bool replace_newlines)
{
    bstr out = {};
    osd_mangle_ass(&out, in.c_str(), replace_newlines);
    std::string r((const char *)out.start, out.len);
    ta_free(out.start);
    return r;
}

TEST(OsdText, EscapingTable)
{
    const std::string wj = "\u2060";
    const std::string sym_font = "{\\fn" OSD_SYMBOL_FONT_NAME "}";
    struct Case {
        std::string in;
        bool replace_newlines;
        std::string want;
    } cases[] = {
        {"a{b\\c", false, "a\\{b\\" + wj + "c"},
        {"\xc2\x92" "a0{\\b}\xc2\x92" "a1{", false, "{\\b}\\{"},
        {" a\n b", true, "\\ha\\N\\hb"},
        {" a\n b", false, "\\ha\n\\hb"},
        {"x\xc2\x92t0y", false, "xy"},
        {"\xc2\x91\x01", false, sym_font + "\xee\x80\x81{\\r}"},
        {"\xc2\x91\x85!", false, sym_font + "\xee\x82\x85{\\r}!"},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mangle(c.in, c.replace_newlines), c.want);
    }
    char sym[8];
    osd_get_function_sym(sym, sizeof(sym), 0x85);
    EXPECT_STREQ(sym, "\xc2\x91\x85");
}

std::vector<std::string> event_texts(osd_ass_state *ass)
{
    std::vector<std::string> r;
    for (int n = 0; n < ass->track->n_events; n++)
        r.push_back(ass->track->events[n].Text);
    return r;
}

TEST(OsdText, BarEventsWithStops)
{
    OsdFixture f;
    float stops[] = {0.0f, 0.25f, 1.0f};
    osd_progbar_state bar;
    bar.type = 1;
    bar.value = 0.5f;
    bar.stops = stops;
    bar.num_stops = 3;
    osd_set_progbar(f.osd, &bar);
    ta_free(f.render(1280, 720));
    osd_object *obj = f.part(OSD_PART_TEXT);
    EXPECT_EQ(obj->ass.track->PlayResX, 512);
    EXPECT_EQ(obj->ass.track->PlayResY, 288);
    const std::vector<std::string> want = {
        "{\\an6\\pos(60.750000,213.500000)}{\\fn" OSD_SYMBOL_FONT_NAME "}\xee\x80\x81{\\r}",
        "{\\bord0\\pos(64.000000,209.000000)}{\\p4} m 0 0 l 1534 0 l 1534 72 l 0 72{\\p0}",
        "{\\bord0.250000\\pos(64.000000,209.000000)}{\\p4} m 1536 0 l 1536 72{\\p0}",
        "{\\pos(64.000000,209.000000)}{\\p4} m -4 -4 l 3076 -4 l 3076 76 l -4 76 m 0 0 l 0 72 l 3072 72 l 3072 0"
        " m 781 0 l 768 13 l 755 0 m 755 72 l 768 59 l 781 72{\\p0}",
    };
    EXPECT_EQ(event_texts(&obj->ass), want);
    for (int n = 0; n < obj->ass.track->n_events; n++)
        EXPECT_STREQ(obj->ass.track->styles[obj->ass.track->events[n].Style].Name, "progbar");

    // Marker style "line", a background box, and no symbol for type 0.
    f.env.set("osd-bar-marker-style", "line");
    f.env.set("osd-border-style", "opaque-box");
    osd_changed(f.osd);
    bar.type = 0;
    osd_set_progbar(f.osd, &bar);
    ta_free(f.render(1280, 720));
    std::vector<std::string> got = event_texts(&obj->ass);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "{\\an6\\pos(60.750000,213.500000)}");
    EXPECT_EQ(got[1], "{\\pos(64.000000,209.000000)\\bord0\\1a&H50\\1c&H000000&}{\\p4} m -4 -4 l 3076 -4 l 3076 76 "
                      "l -4 76{\\p0}");
    EXPECT_NE(got[4].find(" m 0 0 l 0 72 l 3072 72 l 3072 0 m 762 0 l 774 0 l 774 72 l 762 72{\\p0}"),
              std::string::npos)
        << got[4];

    // No text and no bar: no events.
    bar.type = -1;
    osd_set_progbar(f.osd, &bar);
    ta_free(f.render(1280, 720));
    EXPECT_TRUE(event_texts(&obj->ass).empty());
}

osd_external_overlay overlay(void *owner, int64_t id, const char *text, int z, bool hidden = false)
{
    osd_external_overlay ov;
    ov.owner = owner;
    ov.id = id;
    ov.format = 1;
    ov.data = (char *)text;
    ov.z = z;
    ov.hidden = hidden;
    return ov;
}

TEST(OsdText, OverlaysInZOrderHiddenAndRemoved)
{
    OsdFixture f;
    int owner_a, owner_b;
    osd_external_overlay a = overlay(&owner_a, 1, "{\\an7}five\n\nmore", 5);
    osd_set_external(f.osd, &a);
    osd_external_overlay b = overlay(&owner_a, 2, "{\\an3}minus one", -1);
    osd_set_external(f.osd, &b);
    osd_external_overlay c = overlay(&owner_b, 1, "{\\an5}zero", 0);
    osd_set_external(f.osd, &c);
    osd_object *obj = f.part(OSD_PART_EXTERNAL);
    ASSERT_EQ(obj->num_externals, 3);
    EXPECT_EQ(obj->externals[0]->z, -1);
    EXPECT_EQ(obj->externals[1]->z, 0);
    EXPECT_EQ(obj->externals[2]->z, 5);
    // One event per non-empty line.
    EXPECT_EQ(event_texts(&obj->externals[2]->ass), (std::vector<std::string>{"{\\an7}five", "more"}));
    sub_bitmap_list *l = f.render(1280, 720);
    ASSERT_EQ(l->num_items, 1);
    EXPECT_EQ(l->items[0]->render_index, OSD_PART_EXTERNAL);
    ta_free(l);

    obj->changed = false;
    osd_external_overlay hide = overlay(&owner_b, 1, "{\\an5}zero", 0, true);
    osd_set_external(f.osd, &hide);
    EXPECT_TRUE(obj->changed); // visible to hidden
    obj->changed = false;
    osd_set_external(f.osd, &hide);
    EXPECT_FALSE(obj->changed); // hidden stays hidden

    osd_external_overlay remove = overlay(&owner_a, 2, nullptr, 0);
    remove.format = 0;
    osd_set_external(f.osd, &remove);
    ASSERT_EQ(obj->num_externals, 2);
    EXPECT_EQ(obj->externals[0]->z, 0);
    remove.id = 99; // unknown: nothing
    osd_set_external(f.osd, &remove);
    EXPECT_EQ(obj->num_externals, 2);
    osd_set_external_remove_owner(f.osd, &owner_a);
    ASSERT_EQ(obj->num_externals, 1);
    EXPECT_EQ(obj->externals[0]->owner, &owner_b);
}

TEST(OsdText, OverlayBoundingBox)
{
    OsdFixture f;
    double before[4] = {0, 0, 0, 0};
    osd_external_overlay ov = overlay(&f, 1, "{\\an7\\pos(100,50)}Bounding box", 0);
    ov.out_rc = before;
    osd_set_external(f.osd, &ov);
    // Before the first render: 1280 x 720 at the default script size.
    osd_external_entry *e = f.part(OSD_PART_EXTERNAL)->externals[0];
    EXPECT_EQ(e->ass.vo_res.w, 1280);
    EXPECT_EQ(e->ass.vo_res.h, 720);
    EXPECT_EQ(e->ass.track->PlayResY, 288);
    EXPECT_NEAR(before[0], 100, 3);
    EXPECT_NEAR(before[1], 50, 3);
    EXPECT_GT(before[2] - before[0], 40);
    EXPECT_GT(before[3] - before[1], 5);
    // The same overlay after a render at 1280 x 720 has the same box.
    ta_free(f.render(1280, 720));
    double after[4];
    ov.out_rc = after;
    osd_set_external(f.osd, &ov);
    for (int n = 0; n < 4; n++)
        EXPECT_NEAR(after[n], before[n], 1) << n;
    // An explicit script size is used as the frame size before any render.
    OsdFixture g;
    double sized[4];
    osd_external_overlay ov2 = overlay(&g, 1, "{\\an7\\pos(100,50)}Bounding box", 0);
    ov2.res_x = 640;
    ov2.res_y = 360;
    ov2.out_rc = sized;
    osd_set_external(g.osd, &ov2);
    EXPECT_EQ(g.part(OSD_PART_EXTERNAL)->externals[0]->ass.vo_res.w, 640);
    EXPECT_NEAR(sized[0], 100, 3);
}

// Coverage of a rendered list: the box of covered pixels and the coverage
// summed per output row.
struct Coverage {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    std::vector<long> rows = std::vector<long>(720);
    long sum = 0;
};

Coverage coverage(const sub_bitmap_list *l)
{
    Coverage c;
    for (int i = 0; i < l->num_items; i++) {
        for (int n = 0; n < l->items[i]->num_parts; n++) {
            const sub_bitmap &b = l->items[i]->parts[n];
            for (int y = 0; y < b.h; y++) {
                for (int x = 0; x < b.w; x++) {
                    int v = ((const uint8_t *)b.bitmap)[y * b.stride + x];
                    if (!v)
                        continue;
                    c.x0 = std::min(c.x0, b.x + x);
                    c.y0 = std::min(c.y0, b.y + y);
                    c.x1 = std::max(c.x1, b.x + x + 1);
                    c.y1 = std::max(c.y1, b.y + y + 1);
                    c.sum += v;
                    c.rows[b.y + y] += v;
                }
            }
        }
    }
    return c;
}

TEST(OsdText, GeometryAndSymbolGlyphs)
{
    OsdFixture f;
    osd_set_text(f.osd, "Hello");
    sub_bitmap_list *hello = f.render(1280, 720);
    Coverage h = coverage(hello);
    // Top left, inside the margins of 16 output pixels at 720 lines.
    EXPECT_NEAR(h.x0, 16, 6);
    EXPECT_NEAR(h.y0, 16, 10);
    EXPECT_GT(h.x1 - h.x0, 50);
    EXPECT_LT(h.x1 - h.x0, 200);
    EXPECT_GT(h.y1 - h.y0, 15);
    EXPECT_LT(h.y1 - h.y0, 60);
    int screen_h, font_h;
    osd_get_text_size(f.osd, &screen_h, &font_h);
    EXPECT_EQ(font_h, 12); // 30 at 720 lines is 12 at 288
    EXPECT_EQ(screen_h, 288 - 6);
    // Twice the scale: about twice the size.
    f.env.set("osd-scale", "2");
    osd_changed(f.osd);
    sub_bitmap_list *big = f.render(1280, 720);
    Coverage b = coverage(big);
    EXPECT_NEAR((double)(b.x1 - b.x0) / (h.x1 - h.x0), 2.0, 0.2);
    EXPECT_NEAR((double)(b.y1 - b.y0) / (h.y1 - h.y0), 2.0, 0.2);

    // Every symbol has a glyph of its own in the symbol font.
    f.env.set("osd-scale", "1");
    osd_changed(f.osd);
    std::vector<std::vector<long>> profiles;
    for (int sym = 1; sym <= 31; sym++) {
        char text[8];
        osd_get_function_sym(text, sizeof(text), sym);
        osd_set_text(f.osd, text);
        sub_bitmap_list *l = f.render(1280, 720);
        Coverage c = coverage(l);
        EXPECT_GT(c.sum, 0) << "symbol " << sym;
        profiles.push_back(c.rows);
        ta_free(l);
    }
    for (size_t i = 0; i < profiles.size(); i++)
        for (size_t j = i + 1; j < profiles.size(); j++)
            EXPECT_NE(profiles[i], profiles[j]) << i + 1 << " and " << j + 1;
    ta_free(hello);
    ta_free(big);
}

} // namespace
