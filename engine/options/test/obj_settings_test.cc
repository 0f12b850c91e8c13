// Object settings lists: parsing with labels and parameters checked against
// object options, every list action, the counted print form, node access
// and the entry cap.
#include <gtest/gtest.h>

#include <stddef.h>

#include <string>

#include "common/global.h"
#include "common/msg.h"
#include "misc/node.h"
#include "options/m_option_obj_settings.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

struct ScaleOpts {
    int w, h;
    bool fast;
};
const m_option scale_rows[] = {
    {.name = "w", .type = &m_option_type_int, .offset = offsetof(ScaleOpts, w)},
    {.name = "h", .type = &m_option_type_int, .offset = offsetof(ScaleOpts, h)},
    {.name = "fast", .type = &m_option_type_bool, .offset = offsetof(ScaleOpts, fast)},
    {},
};

bool get_desc(m_obj_desc *dst, int index)
{
    static const m_obj_desc descs[] = {
        {.name = "scale", .description = "resize", .priv_size = sizeof(ScaleOpts), .options = scale_rows},
        {.name = "blur", .description = "soften"},
        {.name = "secret", .description = "hidden", .hidden = true},
    };
    if (index >= 3)
        return false;
    *dst = descs[index];
    return true;
}

bool only_known_prefix(const char *name)
{
    return strncmp(name, "lavfi-", 6) == 0;
}

const m_obj_list filters = {
    .get_desc = get_desc,
    .description = "filters",
    .aliases = {{"zoom", "scale"}},
    .allow_trailer = true,
    .check_unknown_entry = only_known_prefix,
    .allow_disable_entries = true,
};
const m_option vf = {.name = "vf", .type = &m_option_type_obj_settings_list, .priv = &filters};

struct List {
    qov_test::LogCapture cap;
    m_option_value v = {};
    ~List() { m_option_type_obj_settings_list.free(&v); }
    int set(const char *name, const char *value)
    {
        return m_option_type_obj_settings_list.parse(cap.log, &vf, bstr0(name), bstr0(value), &v);
    }
    std::string text()
    {
        char *s = m_option_type_obj_settings_list.print(&vf, &v);
        std::string r = s;
        ta_free(s);
        return r;
    }
};

TEST(ObjSettings, ParsesLabelsParametersAndAliases)
{
    struct Case {
        const char *value;
        int result;
        const char *printed;
        const char *log = "";
    } cases[] = {
        {"scale=w=10:h=20", 1, "scale=w=10:h=20"},
        {"scale=10:20", 1, "scale=w=10:h=20"},        // positional
        {"scale=10::yes", 1, "scale=w=10:fast=yes"},        // an empty positional still counts
        {"scale=1:2:yes:4", OPT_ERR_OUT_OF_RANGE, nullptr,
         "error: Option vf: scale has only 3 params, so you can't give more than 3 unnamed params.\n"},
        {"@a:!blur,scale", 1, "@a:!blur,scale"},
        {"zoom=w=5", 1, "zoom=w=5", "warn: Driver 'zoom' has been replaced with 'scale'!\n"}, // checked as "scale"
        {"lavfi-x=1:foo=%3%a,b", 1, "lavfi-x=%2%@0=1:foo=%3%a,b"},
        {"blur,", 1, "blur,"},
        {"other", OPT_ERR_INVALID, nullptr, "error: Option vf: 'other' isn't supported.\n"},
        {"scale=q=1", OPT_ERR_INVALID, nullptr, "error: Option vf: scale doesn't have a q parameter.\n"},
        {"scale=w=x", OPT_ERR_INVALID, nullptr, "error: Option vf: Error while parsing scale parameter w (x)\n"},
        {"scale=x", OPT_ERR_INVALID, nullptr, "error: Option vf: Error while parsing scale parameter 1 (x)\n"},
        {"@:blur", OPT_ERR_INVALID, nullptr, "error: Option vf: label name expected.\n"},
        {"@a blur", OPT_ERR_INVALID, nullptr, "error: Option vf: ':' expected after label.\n"},
        {"=x", OPT_ERR_INVALID, nullptr, "error: Option vf: item name expected.\n"},
        {"blur;", OPT_ERR_INVALID, nullptr, ""}, // no message of its own
        {"", 1, ""},
    };
    for (const Case &c : cases) {
        List l;
        l.set("vf", "@keep:blur");
        EXPECT_EQ(l.set("vf", c.value), c.result) << c.value;
        EXPECT_EQ(l.cap.text(), c.log) << c.value;
        if (c.printed)
            EXPECT_EQ(l.text(), c.printed) << c.value;
        else
            EXPECT_EQ(l.text(), "@keep:blur") << c.value; // failures leave the value alone
    }
    EXPECT_EQ(m_option_type_obj_settings_list.parse(nullptr, &vf, bstr0("vf"), bstr0("scale=w=1"), nullptr), 1);
    EXPECT_EQ(m_option_type_obj_settings_list.parse(nullptr, &vf, bstr0("vf"), bstr0("help"), nullptr), OPT_EXIT);
    EXPECT_EQ(m_option_type_obj_settings_list.parse(nullptr, &vf, bstr0("vf"), bstr0("scale=help"), nullptr),
              OPT_EXIT);
}

TEST(ObjSettings, ListActions)
{
    const std::string object_help = "info: Available filters:\n"
                                    "info:   scale            resize\n"
                                    "info:   blur             soften\n"
                                    "info: \n"
                                    "info: Get help on individual entries via: --vf=entry=help\n";
    std::string actions_help = "error: Option vf:\n"
                               "error: Supported operations are:\n";
    for (const char *line : {"  vf-set", " Overwrite the old list with the given list", "", "  vf-append",
                             " Append the given item to the current list", "", "  vf-add",
                             " Append the given list to the current list", "", "  vf-pre",
                             " Prepend the given list to the current list", "", "  vf-remove",
                             " Remove the given item from the current list", "", "  vf-toggle",
                             " Add the item to the list, or remove it if it's already added.", "", "  vf-clr",
                             " Clear the current list.", ""})
        actions_help += std::string("error: ") + line + "\n";
    struct Case {
        const char *name, *value;
        int result;
        const char *printed;
        std::string log = "";
    } cases[] = {
        {"vf-add", "scale", 1, "blur,@x:lavfi-a,scale"},
        {"vf-pre", "scale,lavfi-b", 1, "scale,lavfi-b,blur,@x:lavfi-a"},
        {"vf-remove", "blur", 1, "@x:lavfi-a"},
        {"vf-remove", "@x", 1, "blur"},
        {"vf-remove", "@y", 1, "blur,@x:lavfi-a", "warn: Option vf-remove: item label @y not found.\n"},
        {"vf-add", "@x:scale", 1, "blur,@x:scale"},
        {"vf-append", "scale", 1, "blur,@x:lavfi-a,scale"},
        {"vf-append", "scale,blur", OPT_ERR_INVALID, "blur,@x:lavfi-a",
         "error: Option vf-append: -append takes only 1 item (no ',').\n"},
        {"vf-toggle", "@x", 1, "blur,@x:!lavfi-a"},
        {"vf-toggle", "@y", 1, "blur,@x:lavfi-a", "warn: Option vf-toggle: Label y not found\n"},
        {"vf-toggle", "blur", 1, "@x:lavfi-a"},
        {"vf-toggle", "scale", 1, "blur,@x:lavfi-a,scale"},
        {"vf-clr", "", 0, ""},
        {"vf-clr", "x", OPT_ERR_INVALID, "blur,@x:lavfi-a", "error: Option vf-clr: -clr does not take an argument.\n"},
        {"vf-clr", "help", OPT_EXIT, "blur,@x:lavfi-a", object_help},
        {"vf-set", "scale", 1, "scale"},
        {"vf-add", "", OPT_ERR_MISSING_PARAM, "blur,@x:lavfi-a"},
        // The help texts name the option without the action.
        {"vf-help", "", OPT_EXIT, "blur,@x:lavfi-a", actions_help},
    };
    for (const Case &c : cases) {
        List l;
        ASSERT_EQ(l.set("vf", "blur,@x:lavfi-a"), 1);
        EXPECT_EQ(l.set(c.name, c.value), c.result) << c.name << " " << c.value;
        EXPECT_EQ(l.text(), c.printed) << c.name << " " << c.value;
        EXPECT_EQ(l.cap.text(), c.log) << c.name << " " << c.value;
    }
}

TEST(ObjSettings, GlobalOptionListsRefuseSubOptionsWithAPointer)
{
    qov_test::LogCapture cap;
    m_obj_list outputs = filters;
    outputs.use_global_options = true;
    const m_option vo = {.name = "vo", .type = &m_option_type_obj_settings_list, .priv = &outputs};
    m_option_value v = {};
    EXPECT_EQ(m_option_type_obj_settings_list.parse(cap.log, &vo, bstr0("vo"), bstr0("scale=w=1"), &v),
              OPT_ERR_INVALID);
    EXPECT_EQ(cap.text(), "error: Option vo: this option does not accept sub-options.\n"
                          "error: Sub-options for --vo and --ao were removed from qov in release 0.23.0.\n"
                          "error: See https://qov.io/interface-changes.html#sub-options for details.\n");
    m_option_type_obj_settings_list.free(&v);
}

TEST(ObjSettings, CountedFormReadsBack)
{
    List l;
    ASSERT_EQ(l.set("vf", "lavfi-x=graph=[a,b]:k=\"x:y\""), 1);
    std::string printed = l.text();
    EXPECT_EQ(printed, "lavfi-x=graph=%3%a,b:k=%3%x:y");
    List again;
    ASSERT_EQ(again.set("vf", printed.c_str()), 1);
    EXPECT_TRUE(m_option_type_obj_settings_list.equal(&vf, &l.v, &again.v));
    EXPECT_EQ(again.text(), printed);
}

TEST(ObjSettings, CapsTheListAtOneHundredEntries)
{
    std::string many;
    for (int n = 0; n < 101; n++)
        many += std::string(n ? "," : "") + "blur";
    List l;
    EXPECT_EQ(l.set("vf", many.c_str()), 1);
    int count = 0;
    for (m_obj_settings *e = l.v.obj_settings_list; e && e->name; e++)
        count++;
    EXPECT_EQ(count, 100);
    EXPECT_EQ(l.set("vf-add", "scale"), 1);
    EXPECT_EQ(l.text().find("scale"), std::string::npos);
}

TEST(ObjSettings, NodeAccessAndCopies)
{
    List l;
    ASSERT_EQ(l.set("vf", "@a:scale=w=3,!blur"), 1);
    qov_node node;
    void *tmp = ta_xnew_context(nullptr);
    ASSERT_EQ(m_option_type_obj_settings_list.get(&vf, tmp, &node, &l.v), 1);
    ASSERT_EQ(node.format, QOV_FORMAT_NODE_ARRAY);
    ASSERT_EQ(node.u.list->num, 2);
    qov_node *first = &node.u.list->values[0];
    EXPECT_STREQ(node_map_get(first, "label")->u.string, "a");
    EXPECT_STREQ(node_map_get(node_map_get(first, "params"), "w")->u.string, "3");
    EXPECT_EQ(node_map_get(&node.u.list->values[1], "label"), nullptr);
    EXPECT_EQ(node_map_get(&node.u.list->values[1], "enabled")->u.flag, 0);

    List back;
    ASSERT_EQ(m_option_type_obj_settings_list.set(&vf, &back.v, &node), 0);
    EXPECT_EQ(back.text(), "@a:scale=w=3,!blur");

    // A non-map element is refused and the old value kept.
    node_array_add(&node, QOV_FORMAT_INT64);
    EXPECT_EQ(m_option_type_obj_settings_list.set(&vf, &back.v, &node), OPT_ERR_INVALID);
    EXPECT_EQ(back.text(), "@a:scale=w=3,!blur");
    ta_free(tmp);

    List copy;
    m_option_type_obj_settings_list.copy(&vf, &copy.v, &l.v);
    EXPECT_TRUE(m_option_type_obj_settings_list.equal(&vf, &copy.v, &l.v));
    ASSERT_EQ(copy.set("vf-toggle", "@a"), 1);
    EXPECT_FALSE(m_option_type_obj_settings_list.equal(&vf, &copy.v, &l.v));
}

} // namespace
