// The user filter lists: every entry created by name, names that are not in
// the lists taken as libavfilter filters, refusals, disabled entries and the
// option parsing of an entry's attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/test/graph_fixture.h"
#include "filters/user_filters.h"
#include "options/m_option.h"
#include "options/m_option_obj_settings.h"

namespace {

using qov_test::Graph;

struct CreateCase {
    int type;
    const char *name;
    std::vector<const char *> args;
    const char *kind;  // the created filter's kind, or null when refused
};

qv_filter *create(Graph &g, const CreateCase &c)
{
    std::vector<const char *> args = c.args;
    args.push_back(nullptr);
    return qv_create_user_filter(g.root, c.type, c.name, c.args.empty() ? nullptr : (char **)args.data());
}

TEST(UserFilters, CreatesEveryEntryAndLibavfilterNames)
{
    const CreateCase cases[] = {
        // The audio list.
        {QV_FRAME_AUDIO, "lavfi", {"graph", "volume=0.5"}, "lavfi"},
        {QV_FRAME_AUDIO, "lavfi-bridge", {"name", "anull"}, "lavfi"},
        {QV_FRAME_AUDIO, "scaletempo", {}, "scaletempo"},
        {QV_FRAME_AUDIO, "scaletempo2", {}, "scaletempo2"},
        {QV_FRAME_AUDIO, "format", {"format", "s16"}, "format"},
        {QV_FRAME_AUDIO, "lavcac3enc", {}, "lavcac3enc"},
        {QV_FRAME_AUDIO, "drop", {}, "drop"},
        // The video list.
        {QV_FRAME_VIDEO, "format", {"fmt", "yuv420p"}, "format"},
        {QV_FRAME_VIDEO, "lavfi", {"graph", "hflip"}, "lavfi"},
        {QV_FRAME_VIDEO, "lavfi-bridge", {"name", "hflip"}, "lavfi"},
        {QV_FRAME_VIDEO, "sub", {"top-margin", "10"}, "sub"},
        // Names of libavfilter filters, with and without "lavfi-".
        {QV_FRAME_VIDEO, "hflip", {}, "lavfi"},
        {QV_FRAME_VIDEO, "lavfi-hflip", {}, "lavfi"},
        {QV_FRAME_VIDEO, "lavfi-format", {"pix_fmts", "yuv420p"}, "lavfi"},  // not the registry's "format"
        {QV_FRAME_AUDIO, "lavfi-volume", {"volume", "0.5"}, "lavfi"},
        // Refused: unknown names, the wrong media type, bad attributes.
        {QV_FRAME_VIDEO, "nosuchfilter", {}, nullptr},
        {QV_FRAME_AUDIO, "hflip", {}, nullptr},
        {QV_FRAME_VIDEO, "volume", {}, nullptr},
        {QV_FRAME_VIDEO, "sub", {"top-margin", "2001"}, nullptr},
        {QV_FRAME_VIDEO, "sub", {"left-margin", "1"}, nullptr},
        {QV_FRAME_AUDIO, "scaletempo", {"speed", "sideways"}, nullptr},
        {QV_FRAME_VIDEO, "lavfi", {"hwdec_interop", "cuda", "graph", "hflip"}, nullptr},
        {QV_FRAME_VIDEO, "lavfi", {}, nullptr},  // no graph
        {QV_FRAME_VIDEO, "hflip", {"nosuchoption", "1"}, nullptr},
    };
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.type == QV_FRAME_VIDEO ? " (video)" : " (audio)"));
        Graph g;
        qv_filter *f = create(g, c);
        std::string log = g.log.text();
        if (!c.kind) {
            EXPECT_EQ(f, nullptr);
            std::string stripped = std::string(c.name).rfind("lavfi-", 0) == 0 ? c.name + 6 : c.name;
            EXPECT_NE(log.find("error: Creating filter '" + stripped + "' failed.\n"), std::string::npos) << log;
            continue;
        }
        ASSERT_NE(f, nullptr) << log;
        EXPECT_STREQ(qv_filter_get_info(f)->name, c.kind);
        ASSERT_EQ(f->num_pins, 2);
        EXPECT_EQ(qv_pin_get_dir(f->pins[0]), QV_PIN_IN);
        EXPECT_EQ(qv_pin_get_dir(f->pins[1]), QV_PIN_OUT);
        EXPECT_EQ(log.find("Creating filter"), std::string::npos) << log;
    }
}

// Parses an option value of the list into a settings list.
struct ListParse {
    Graph g;
    m_option opt = {};
    m_obj_settings *list = nullptr;

    explicit ListParse(const m_obj_list *ol, const char *name)
    {
        opt.name = name;
        opt.type = &m_option_type_obj_settings_list;
        opt.priv = ol;
    }
    ~ListParse() { m_option_type_obj_settings_list.free(&list); }
    int parse(const char *value)
    {
        return m_option_parse(g.log.log, &opt, bstr0(opt.name), bstr0(value), &list);
    }
    std::string attribs(int n)
    {
        std::string res;
        for (int i = 0; list[n].attribs && list[n].attribs[i]; i += 2)
            res += std::string(list[n].attribs[i]) + "=" + list[n].attribs[i + 1] + ";";
        return res;
    }
};

TEST(UserFilters, ObjectListsParseEntriesDisabledEntriesAndLibavfilterNames)
{
    ListParse p(&qv_vf_obj_list, "vf");
    ASSERT_GE(p.parse("@a:!sub=bottom-margin=20,lavfi=[hflip],lavfi-hflip,@b:hflip"), 0) << p.g.log.text();
    ASSERT_TRUE(p.list);
    EXPECT_STREQ(p.list[0].name, "sub");
    EXPECT_STREQ(p.list[0].label, "a");
    EXPECT_FALSE(p.list[0].enabled);
    EXPECT_EQ(p.attribs(0), "bottom-margin=20;");
    EXPECT_STREQ(p.list[1].name, "lavfi");
    EXPECT_EQ(p.attribs(1), "graph=hflip;");  // the first positional parameter
    EXPECT_STREQ(p.list[2].name, "lavfi-hflip");
    EXPECT_TRUE(p.list[3].enabled);
    EXPECT_STREQ(p.list[3].label, "b");
    EXPECT_EQ(p.list[4].name, nullptr);

    // Refusals: an unknown name, a value out of range, an unknown parameter.
    struct {
        const char *value;
        const char *message;
    } refused[] = {
        {"nosuchfilter", "error: Option vf: 'nosuchfilter' isn't supported.\n"},
        {"volume", "error: Option vf: 'volume' isn't supported.\n"},
        {"sub=top-margin=3000", "top-margin"},
        {"format=nosuch=1", "error: Option vf: format doesn't have a nosuch parameter.\n"},
    };
    for (auto &r : refused) {
        SCOPED_TRACE(r.value);
        EXPECT_LT(p.parse(r.value), 0);
        EXPECT_NE(p.g.log.text().find(r.message), std::string::npos);
    }

    ListParse a(&qv_af_obj_list, "af");
    EXPECT_GE(a.parse("!scaletempo2,volume=0.5,lavfi-anull"), 0) << a.g.log.text();
    EXPECT_FALSE(a.list[0].enabled);
    EXPECT_LT(a.parse("hflip"), 0);
}

TEST(UserFilters, HelpListsEntriesAndLibavfilter)
{
    ListParse p(&qv_vf_obj_list, "vf");
    EXPECT_EQ(p.parse("help"), OPT_EXIT);
    std::string help = p.g.log.text();
    EXPECT_NE(help.find("info: Available video filters:\n"), std::string::npos);
    for (const char *line : {"  format           force output format\n", "  lavfi            libavfilter bridge\n",
                             "  lavfi-bridge     libavfilter bridge (explicit options)\n",
                             "  sub              Render subtitles\n", "info: Available libavfilter filters:\n",
                             "  hflip "}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    // A libavfilter name's help is libavfilter's option list.
    EXPECT_EQ(p.parse("lavfi-hflip=help"), OPT_EXIT);
    EXPECT_NE(p.g.log.text().find("Options:"), std::string::npos);
    EXPECT_EQ(p.parse("scale=help"), OPT_EXIT);
    EXPECT_NE(p.g.log.text().find(" w "), std::string::npos);

    ListParse a(&qv_af_obj_list, "af");
    EXPECT_EQ(a.parse("help"), OPT_EXIT);
    help = a.g.log.text();
    EXPECT_NE(help.find("info: Available audio filters:\n"), std::string::npos);
    for (const char *line : {"  scaletempo2      Scale audio tempo while maintaining pitch (filter ported from chromium)\n",
                             "  lavcac3enc       runtime encode to ac3 using libavcodec\n",
                             "  drop             Change audio speed by dropping/repeating frames\n", "  volume "}) {
        EXPECT_NE(help.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(help.find("  hflip "), std::string::npos);

    // Completion offers libavfilter's names of the list's media type.
    void *ctx = ta_new_context(nullptr);
    bool hflip = false, volume = false;
    for (const char **n = qv_vf_obj_list.get_unknown_entry_names(ctx); *n; n++) {
        hflip |= std::string(*n) == "hflip";
        volume |= std::string(*n) == "volume";
    }
    EXPECT_TRUE(hflip);
    EXPECT_FALSE(volume);
    ta_free(ctx);
}

}  // namespace
