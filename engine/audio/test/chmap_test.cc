// Channel maps: text forms, classes, masks, libavutil layouts, reorder tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "audio/chmap.h"
#include "test/support/log_capture.h"

namespace {

std::string str(const qv_chmap &m)
{
    char buf[QV_CHMAP_STR_SIZE];
    return qv_chmap_to_str_buf(buf, sizeof(buf), &m);
}

std::string hr(const qv_chmap &m)
{
    char buf[QV_CHMAP_STR_SIZE];
    return qv_chmap_to_str_hr_buf(buf, sizeof(buf), &m);
}

qv_chmap ids(std::vector<int> v)
{
    qv_chmap m = {};
    for (int id : v)
        m.speaker[m.num++] = (uint8_t)id;
    return m;
}

qv_chmap parse(const char *text)
{
    qv_chmap m = {};
    EXPECT_TRUE(qv_chmap_from_str(&m, bstr0(text))) << text;
    return m;
}

std::vector<int> speakers(const qv_chmap &m)
{
    return std::vector<int>(m.speaker, m.speaker + m.num);
}

TEST(Chmap, ParseTable)
{
    const int na = QV_SPEAKER_ID_NA;
    struct Case {
        const char *text;
        bool ok;
        std::vector<int> ids;
    } cases[] = {
        {"5.1(side)", true, {0, 1, 2, 3, 9, 10}},
        {"6", true, {0, 1, 2, 3, 4, 5}},
        {"3", true, {0, 1, 3}},
        {"12", true, std::vector<int>(12, na)},
        {"unknown3", true, {na, na, na}},
        {"sp20-fl", true, {20, 0}},
        {"sp0x10", true, {16}},
        {"fl-fr-na-na", true, {0, 1, na, na}},
        {"fl-fl", true, {0, 0}},  // parses, but is not valid
        {"downmix", true, {0, 1}},
        {"22.2", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 35, 36, 37, 38, 39, 40}},
        {"", true, {}},
        {"empty", true, {}},
        {"auto", true, {}},
        {"0", false, {}},
        {"unknown0", false, {}},
        {"65", false, {}},
        {"sp65", false, {}},
        {"fl-", false, {}},
        {"front", false, {}},
        {"Stereo", false, {}},
    };
    for (const Case &c : cases) {
        qv_chmap m = ids({7});
        EXPECT_EQ(qv_chmap_from_str(&m, bstr0(c.text)), c.ok) << c.text;
        EXPECT_EQ(speakers(m), c.ok ? c.ids : std::vector<int>{7}) << c.text;
    }
    // More than 64 parts.
    std::string many = "na";
    for (int n = 0; n < 64; n++)
        many += "-na";
    qv_chmap m;
    EXPECT_FALSE(qv_chmap_from_str(&m, bstr0(many.c_str())));
}

TEST(Chmap, PrintTable)
{
    const int na = QV_SPEAKER_ID_NA;
    struct Case {
        std::vector<int> ids;
        const char *text, *hr;
    } cases[] = {
        {{}, "empty", "empty"},
        {{na, na, na, na}, "unknown4", "empty"},
        {{0, 1, na}, "fl-fr-na", "stereo"},
        {{20}, "sp20", "sp20"},
        {{0, 1, 2, 3, 4, 5}, "5.1", "5.1"},
        {{0, 1, 3, 2, 4, 5}, "fl-fr-lfe-fc-bl-br", "5.1"},
        {{2}, "mono", "mono"},
        {{0, 1}, "stereo", "stereo"},
        {{1, 0}, "fr-fl", "stereo"},
        {{0, 1, 2, 3, 9, 10}, "5.1(side)", "5.1(side)"},
        {{29, 30, 64, 70}, "dl-dr-na-sp70", "dl-dr-sp70"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(str(ids(c.ids)), c.text);
        EXPECT_EQ(hr(ids(c.ids)), c.hr) << c.text;
    }
    // Truncated like snprintf.
    char small[6];
    qv_chmap odd = ids({0, 1, 3, 2});
    EXPECT_STREQ(qv_chmap_to_str_buf(small, sizeof(small), &odd), "fl-fr");
}

TEST(Chmap, Classes)
{
    const int na = QV_SPEAKER_ID_NA;
    struct Case {
        std::vector<int> ids;
        bool valid, unknown, lavc, stereo;
    } cases[] = {
        {{}, false, false, false, false},
        {{na, na}, true, true, true, false},
        {{0, 0}, false, false, false, false},
        {{0, 65}, false, false, false, false},
        {{0, 1}, true, false, true, true},
        {{1, 0}, true, false, false, false},
        {{0, 1, na}, true, false, false, false},
        {{0, 1, 63}, true, false, true, false},
    };
    for (const Case &c : cases) {
        qv_chmap m = ids(c.ids);
        EXPECT_EQ(qv_chmap_is_valid(&m), c.valid) << str(m);
        EXPECT_EQ(qv_chmap_is_unknown(&m), c.unknown) << str(m);
        EXPECT_EQ(qv_chmap_is_lavc(&m), c.lavc) << str(m);
        EXPECT_EQ(qv_chmap_is_stereo(&m), c.stereo) << str(m);
    }
    qv_chmap a = ids({1, 0, 2}), b = ids({2, 0, 1});
    EXPECT_TRUE(qv_chmap_equals_reordered(&a, &b));
    EXPECT_FALSE(qv_chmap_equals(&a, &b));
}

TEST(Chmap, MasksAndEditing)
{
    const int na = QV_SPEAKER_ID_NA;
    struct Case {
        std::vector<int> ids;
        uint64_t unchecked, checked;
    } cases[] = {
        {{na, na, na}, 0x7, 0x7},
        {{1, 0}, 0x3, 0},
        {{0, 1}, AV_CH_LAYOUT_STEREO, AV_CH_LAYOUT_STEREO},
        {{0, 1, na}, 0x3, 0},
        {std::vector<int>(64, na), ~UINT64_C(0), ~UINT64_C(0)},
        {{}, 0, 0},
    };
    for (const Case &c : cases) {
        qv_chmap m = ids(c.ids);
        EXPECT_EQ(qv_chmap_to_lavc_unchecked(&m), c.unchecked) << str(m);
        EXPECT_EQ(qv_chmap_to_lavc(&m), c.checked) << str(m);
    }

    qv_chmap m;
    qv_chmap_from_lavc(&m, AV_CH_LAYOUT_5POINT1);
    EXPECT_EQ(str(m), "5.1(side)");

    m = ids({1, 0, na});
    qv_chmap_reorder_to_lavc(&m);
    EXPECT_EQ(str(m), "stereo");
    m = ids({na, na});
    qv_chmap_reorder_to_lavc(&m);
    EXPECT_EQ(str(m), "stereo");
    m = ids({0, 0});
    qv_chmap_reorder_to_lavc(&m);
    EXPECT_EQ(speakers(m), (std::vector<int>{0, 0}));  // invalid maps stay

    qv_chmap five = parse("5.1"), stereo = parse("stereo");
    EXPECT_EQ(qv_chmap_diffn(&five, &stereo), 4);
    EXPECT_EQ(qv_chmap_diffn(&stereo, &five), 0);

    m = ids({3, 0, na, 1});
    qv_chmap_remove_na(&m);
    EXPECT_EQ(speakers(m), (std::vector<int>{3, 0, 1}));
    qv_chmap_reorder_norm(&m);
    EXPECT_EQ(speakers(m), (std::vector<int>{0, 1, 3}));
    qv_chmap_fill_na(&m, 5);
    EXPECT_EQ(speakers(m), (std::vector<int>{0, 1, 3, na, na}));
    qv_chmap_fill_na(&m, 2);
    EXPECT_EQ(m.num, 5);

    qv_chmap_set_unknown(&m, 65);
    EXPECT_EQ(m.num, 0);
    qv_chmap_from_channels(&m, 7);
    EXPECT_EQ(str(m), "6.1");
    qv_chmap_from_channels(&m, 9);
    EXPECT_EQ(str(m), "unknown9");
}

TEST(Chmap, AvLayouts)
{
    AVChannelLayout l = {};
    qv_chmap m;
    l = AVChannelLayout{.order = AV_CHANNEL_ORDER_UNSPEC, .nb_channels = 6, .u = {}, .opaque = nullptr};
    ASSERT_TRUE(qv_chmap_from_av_layout(&m, &l));
    EXPECT_EQ(str(m), "5.1");

    l = AVChannelLayout{.order = AV_CHANNEL_ORDER_UNSPEC, .nb_channels = 2, .u = {}, .opaque = nullptr};
    ASSERT_TRUE(qv_chmap_from_av_layout(&m, &l));
    EXPECT_EQ(str(m), "stereo");

    AVChannelLayout native = AV_CHANNEL_LAYOUT_7POINT1;
    ASSERT_TRUE(qv_chmap_from_av_layout(&m, &native));
    EXPECT_EQ(str(m), "7.1");

    AVChannelLayout amb = {};
    ASSERT_EQ(av_channel_layout_from_string(&amb, "ambisonic 1"), 0);
    EXPECT_FALSE(qv_chmap_from_av_layout(&m, &amb));
    av_channel_layout_uninit(&amb);

    AVChannelLayout custom = {.order = AV_CHANNEL_ORDER_CUSTOM, .nb_channels = 2, .u = {}, .opaque = nullptr};
    custom.u.map = (AVChannelCustom *)av_calloc(2, sizeof(AVChannelCustom));
    custom.u.map[0].id = AV_CHAN_FRONT_LEFT;
    custom.u.map[1].id = AV_CHAN_FRONT_RIGHT;
    EXPECT_FALSE(qv_chmap_from_av_layout(&m, &custom));
    av_channel_layout_uninit(&custom);

    // Back: libavutil order gives a native layout; others stay unspecified.
    AVChannelLayout out = {};
    qv_chmap five = parse("5.1");
    qv_chmap_to_av_layout(&out, &five);
    EXPECT_EQ(out.order, AV_CHANNEL_ORDER_NATIVE);
    EXPECT_EQ(out.u.mask, AV_CH_LAYOUT_5POINT1_BACK);
    qv_chmap odd = parse("fr-fl");
    qv_chmap_to_av_layout(&out, &odd);
    EXPECT_EQ(out.order, AV_CHANNEL_ORDER_UNSPEC);
    EXPECT_EQ(out.nb_channels, 2);
    qv_chmap unknown = parse("unknown3");
    qv_chmap_to_av_layout(&out, &unknown);
    EXPECT_EQ(out.order, AV_CHANNEL_ORDER_UNSPEC);
    EXPECT_EQ(out.nb_channels, 3);
    av_channel_layout_uninit(&out);
}

TEST(Chmap, ReorderTables)
{
    struct Case {
        const char *from, *to;
        std::vector<int> first;
    } cases[] = {
        {"fl-fr-fc", "fc-fl-fr", {2, 0, 1, -1}},
        {"unknown2", "fl-fr-fc", {0, 1, -1, -1}},
        {"fl-fr", "fl-fr-fc", {0, 1, -1, -1}},
        {"5.1", "5.1(alsa)", {0, 1, 4, 5, 2, 3, -1}},
    };
    for (const Case &c : cases) {
        qv_chmap from = parse(c.from), to = parse(c.to);
        int r[QV_NUM_CHANNELS];
        qv_chmap_get_reorder(r, &from, &to);
        EXPECT_EQ(std::vector<int>(r, r + c.first.size()), c.first) << c.from << " -> " << c.to;
        EXPECT_EQ(r[QV_NUM_CHANNELS - 1], -1);
    }
}

TEST(Chmap, BuiltinLayoutsAndHelp)
{
    int pos = 0, count = 0;
    std::string first, last;
    while (const qv_chmap_layout *l = qv_iterate_builtin_layouts(&pos)) {
        if (!count)
            first = l->name;
        last = l->name;
        count++;
    }
    EXPECT_EQ(count, 41);  // "empty" and "auto" have no speakers
    EXPECT_EQ(first, "mono");
    EXPECT_EQ(last, "22.2");

    qov_test::LogCapture cap;
    qv_chmap_print_help(cap.log);
    std::string text = cap.text();
    EXPECT_EQ(text.find("info: Speakers:\ninfo:     fl               (front left)\n"), 0u);
    EXPECT_NE(text.find("info:     na               (not available)\ninfo: Standard layouts:\n"
                        "info:     empty            ()\ninfo:     mono             (fc)\n"),
              std::string::npos);
    EXPECT_NE(text.find("info:     auto             ()\ninfo:     unknown1\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 20), "info:     unknown64\n");
}

}  // namespace
