// Channel-map selection: outcomes of adjusting a wanted layout, with their
// tie-breaks, defaults, list growth and the log of a selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/chmap_sel.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

qv_chmap parse(const char *text)
{
    qv_chmap m = {};
    EXPECT_TRUE(qv_chmap_from_str(&m, bstr0(text))) << text;
    return m;
}

std::string str(const qv_chmap &m)
{
    char buf[QV_CHMAP_STR_SIZE];
    return qv_chmap_to_str_buf(buf, sizeof(buf), &m);
}

struct Selection {
    bool lavc = false, any = false;
    std::vector<const char *> maps = {};
    std::vector<const char *> speakers = {};
};

void fill(qv_chmap_sel *sel, const Selection &s)
{
    if (s.lavc)
        qv_chmap_sel_add_waveext(sel);
    if (s.any)
        qv_chmap_sel_add_any(sel);
    for (const char *m : s.maps) {
        qv_chmap map = parse(m);
        qv_chmap_sel_add_map(sel, &map);
    }
    for (const char *sp : s.speakers)
        qv_chmap_sel_add_speaker(sel, parse(sp).speaker[0]);
}

TEST(ChmapSel, AdjustOutcomes)
{
    struct Case {
        Selection sel;
        const char *wanted;
        bool ok;
        const char *result;
    } cases[] = {
        {{.lavc = true}, "fr-fl", true, "stereo"},
        {{.lavc = true}, "fl-fr-na", true, "stereo"},
        {{.lavc = true}, "unknown9", true, "fl-fr-fc-lfe-bl-br-flc-frc-bc"},
        {{.any = true}, "fr-fl", true, "fr-fl"},
        {{.maps = {"stereo", "5.1(side)"}}, "5.1", true, "5.1(side)"},
        {{.maps = {"fl-fr", "5.1"}}, "fc", true, "stereo"},     // preferred remix
        {{.maps = {"5.1", "fl-fr"}}, "fc", true, "stereo"},     // in either order
        {{.maps = {"fl-fr", "5.1"}}, "7.1", true, "5.1"},
        {{.maps = {"5.1", "7.1"}}, "stereo", true, "5.1"},      // both lose nothing: smaller wins
        {{.maps = {"7.1", "5.1"}}, "stereo", true, "5.1"},
        {{.maps = {"5.1", "5.1(alsa)"}}, "stereo", true, "5.1"},  // full tie: the earlier entry
        {{.maps = {"5.1(alsa)", "5.1"}}, "stereo", true, "5.1(alsa)"},
        {{.maps = {"fl-fr-na", "stereo"}}, "fc", true, "stereo"},  // fewer "na" channels
        {{.maps = {"fl-fr"}}, "unknown2", true, "stereo"},
        {{.maps = {"5.1"}}, "fl-fr-lfe-fc-bl-br", true, "5.1"},   // same speakers, listed order
        {{.maps = {"quad", "stereo"}}, "quad(side)", true, "quad"},  // sl-sr replaced by bl-br
        {{.speakers = {"fl", "fr"}}, "5.1", true, "stereo"},     // last resort
        {{.speakers = {"fl", "fr"}}, "fc", true, "stereo"},      // stereo before mono
        {{.speakers = {"fc"}}, "5.1", true, "mono"},
        {{.speakers = {"fl", "fr", "fc"}}, "fr-fc-fl", true, "fr-fc-fl"},  // order kept
        {{}, "5.1", false, "empty"},
        {{}, "unknown2", false, "empty"},
    };
    for (const Case &c : cases) {
        qv_chmap_sel sel = {};
        fill(&sel, c.sel);
        qv_chmap map = parse(c.wanted);
        EXPECT_EQ(qv_chmap_sel_adjust(&sel, &map), c.ok) << c.wanted;
        EXPECT_EQ(str(map), c.result) << c.wanted;
    }
}

TEST(ChmapSel, DefaultsListAndDiff)
{
    qv_chmap_sel sel = {};
    fill(&sel, {.maps = {"5.1(side)", "stereo"}});
    qv_chmap m = {};
    EXPECT_TRUE(qv_chmap_sel_get_def(&sel, &m, 6));
    EXPECT_EQ(str(m), "5.1(side)");  // the default 5.1 is not accepted: first with 6 channels
    EXPECT_FALSE(qv_chmap_sel_get_def(&sel, &m, 3));
    EXPECT_EQ(str(m), "empty");
    m = parse("fr-fl");
    EXPECT_TRUE(qv_chmap_sel_get_def(&sel, &m, 2));
    EXPECT_EQ(str(m), "fr-fl");  // already the right count

    qv_chmap_sel def = {};
    qv_chmap_sel_add_waveext_def(&def);
    EXPECT_EQ(def.num_maps, 20);  // no parent: only the inline room
    m = parse("5.1(side)");
    EXPECT_TRUE(qv_chmap_sel_adjust(&def, &m));
    EXPECT_EQ(str(m), "5.1");

    qv_chmap list[] = {parse("stereo"), parse("7.1")};
    m = parse("5.1");
    EXPECT_TRUE(qv_chmap_sel_list(&m, list, 2));
    EXPECT_EQ(str(m), "7.1");
    m = parse("5.1");
    EXPECT_FALSE(qv_chmap_sel_list(&m, list, 0));
    EXPECT_EQ(str(m), "5.1");

    qv_chmap fc = parse("fc"), stereo = parse("stereo"), s71 = parse("7.1"), side = parse("5.1(side)"),
             back = parse("5.1");
    EXPECT_EQ(qv_chmap_diffn_r(&stereo, &fc), 0);
    EXPECT_EQ(qv_chmap_diffn_r(&fc, &stereo), 1);
    EXPECT_EQ(qv_chmap_diffn_r(&back, &side), 0);
    EXPECT_EQ(qv_chmap_diffn_r(&s71, &back), 2);
}

TEST(ChmapSel, ListGrowth)
{
    qv_chmap_sel fixed = {};
    void *parent = ta_xnew_context(nullptr);
    qv_chmap_sel grown = {};
    grown.alloc_parent = parent;
    for (int n = 1; n <= 30; n++) {
        qv_chmap m;
        qv_chmap_set_unknown(&m, n);
        qv_chmap_sel_add_map(&fixed, &m);
        qv_chmap_sel_add_map(&grown, &m);
    }
    qv_chmap invalid = parse("fl-fl");
    qv_chmap_sel_add_map(&grown, &invalid);
    EXPECT_EQ(fixed.num_maps, 20);
    EXPECT_EQ(grown.num_maps, 30);
    qv_chmap m = parse("unknown25");
    EXPECT_TRUE(qv_chmap_sel_adjust(&grown, &m));
    EXPECT_EQ(str(m), "unknown25");
    m = parse("unknown25");
    EXPECT_FALSE(qv_chmap_sel_adjust(&fixed, &m));
    ta_free(parent);
}

TEST(ChmapSel, Log)
{
    qov_test::LogCapture cap;
    qv_chmap_sel sel = {};
    fill(&sel, {.lavc = true, .any = true, .maps = {"stereo", "fl-fr-na"}, .speakers = {"fl", "fc", "sp20"}});
    qv_chmal_sel_log(&sel, cap.log, QV_MSGL_V);
    EXPECT_EQ(cap.text(), "v:  - stereo\nv:  - fl-fr-na\nv:  - #fl\nv:  - #fc\nv:  - #sp20\n"
                          "v:  - waveext\nv:  - anything\n");
    qv_msg_set_max_level(cap.log, QV_MSGL_INFO);
    qv_chmal_sel_log(&sel, cap.log, QV_MSGL_V);
    EXPECT_EQ(cap.text(), "");
}

}  // namespace
