// String, string-list, key/value-list and message-level option types.
#include "options/test/option_row.h"
#include "options/test/option_values.h"

using namespace optest;

namespace {

const qov_test::OptionRow row;

TEST(OptionTypesString, Strings)
{
    m_option opt = row(&m_option_type_string);
    run_table(opt, {{"text", 1, "text"}, {"", 1, ""}, {"a,b=c", 1, "a,b=c"}});

    // Copy reuses the destination, and an absent source makes it empty.
    Value a(opt), b(opt);
    ASSERT_EQ(parse(opt, "first", a), 1);
    char *keep = a.v.str;
    ASSERT_EQ(parse(opt, "x", b), 1);
    m_option_type_string.copy(&opt, &a.v, &b.v);
    EXPECT_EQ(a.v.str, keep);
    EXPECT_STREQ(a.v.str, "x");
    Value absent(opt);
    m_option_type_string.copy(&opt, &a.v, &absent.v);
    EXPECT_STREQ(a.v.str, "");
    Value into_absent(opt);
    m_option_type_string.copy(&opt, &into_absent.v, &absent.v);
    EXPECT_EQ(into_absent.v.str, nullptr);
    EXPECT_TRUE(m_option_type_string.equal(&opt, &a.v, &absent.v)); // absent is the empty text

    qov_node n = {};
    n.format = QOV_FORMAT_STRING;
    EXPECT_EQ(m_option_type_string.set(&opt, &a.v, &n), -3);
    n.format = QOV_FORMAT_INT64;
    EXPECT_EQ(m_option_type_string.set(&opt, &a.v, &n), -1);
}

// The list a row holds after parsing texts with option names one after another.
std::string apply(const m_option &opt, std::initializer_list<std::pair<const char *, const char *>> steps,
                  int *last_result = nullptr)
{
    Value v(opt);
    int r = 0;
    for (auto &[name, text] : steps)
        r = opt.type->parse(nullptr, &opt, bstr0(name), bstr0(text), &v.v);
    if (last_result)
        *last_result = r;
    std::string out;
    for (int n = 0; v.v.str_list && v.v.str_list[n]; n++)
        out += std::string(n ? "|" : "") + v.v.str_list[n];
    return v.v.str_list ? "[" + out + "]" : "absent";
}

TEST(OptionTypesString, StringListSplitting)
{
    m_option opt = row(&m_option_type_string_list);
    struct Case {
        const char *text;
        const char *list;
    } cases[] = {
        {"a\\,b,c", "[a,b|c]"}, {"a,b,", "[a|b|]"}, {",,", "[||]"},    {"", "[]"},
        {"a\\b", "[a\\b]"},     {"\\,", "[,]"},     {"a\\\\,b", "[a\\,b]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(apply(opt, {{"opt", c.text}}), c.list) << c.text;

    m_option colon = row(&m_option_type_string_list, 0, 0, ":");
    EXPECT_EQ(apply(colon, {{"opt", "/a:/b,c"}}), "[/a|/b,c]");

    Value v(opt);
    ASSERT_EQ(parse(opt, "x,y", v), 1);
    EXPECT_EQ(print(opt, &v.v), "x,y");
    run_table(opt, {{"a,b", 1, "a,b"}, {"one", 1, "one"}});
}

TEST(OptionTypesString, StringListActions)
{
    m_option opt = row(&m_option_type_string_list);
    struct Case {
        std::initializer_list<std::pair<const char *, const char *>> steps;
        const char *list;
        int result;
    } cases[] = {
        {{{"opt", "x"}, {"opt-append", "a,b"}}, "[x|a,b]", 1},
        {{{"opt", "x"}, {"opt-add", "a,b"}}, "[x|a|b]", 1},
        {{{"opt", "x"}, {"opt-pre", "a,b"}}, "[a|b|x]", 1},
        {{{"opt", "x,y"}, {"opt-clr", "ignored"}}, "absent", 0},
        {{{"opt", "x,y,x"}, {"opt-toggle", "x"}}, "[y]", 1},
        {{{"opt", "y"}, {"opt-toggle", "x"}}, "[y|x]", 1},
        {{{"opt", "x"}, {"opt-del", "z"}}, "[x]", 0},
        {{{"opt", "x,y,x"}, {"opt-del", "x,y"}}, "absent", 1},
        {{{"opt", "x,y"}, {"opt-remove", "z"}}, "[x|y]", 1},
        {{{"opt", "a,b"}, {"opt-remove", "a,b"}}, "[a|b]", 1},
        {{{"opt-append", "a,b"}, {"opt-remove", "a,b"}}, "absent", 1},
        {{{"opt", "x"}, {"opt-set", "p,q"}}, "[p|q]", 1},
        {{{"opt", "x"}, {"opt-add", ""}}, "[x]", -2},
        {{{"opt", "x"}, {"opt-toggle", ""}}, "[x]", -2},
        {{{"opt", "x"}, {"opt-remove", ""}}, "[x]", 1},
    };
    for (const Case &c : cases) {
        int r;
        std::string got = apply(opt, c.steps, &r);
        std::string desc;
        for (auto &[name, text] : c.steps)
            desc += std::string(name) + "=" + text + " ";
        EXPECT_EQ(got, c.list) << desc;
        EXPECT_EQ(r, c.result) << desc;
    }

    // Checking only stores nothing and answers like the table.
    EXPECT_EQ(opt.type->parse(nullptr, &opt, bstr0("opt-clr"), bstr0(""), nullptr), 0);
    EXPECT_EQ(opt.type->parse(nullptr, &opt, bstr0("opt-toggle"), bstr0("a"), nullptr), 1);
    EXPECT_EQ(opt.type->parse(nullptr, &opt, bstr0("opt-del"), bstr0(""), nullptr), -2);

    ASSERT_NE(opt.type->actions, nullptr);
    int actions = 0;
    for (const m_option_action *a = opt.type->actions; a->name; a++)
        actions++;
    EXPECT_EQ(actions, 8);
}

TEST(OptionTypesString, StringListNodes)
{
    m_option opt = row(&m_option_type_string_list);
    void *ctx = ta_new_context(nullptr);
    qov_node arr;
    node_init(&arr, QOV_FORMAT_NODE_ARRAY, nullptr);
    ta_set_parent(arr.u.list, ctx);
    Value v(opt);
    EXPECT_EQ(m_option_type_string_list.set(&opt, &v.v, &arr), 1);
    EXPECT_EQ(v.v.str_list, nullptr); // an empty array is the absent list
    node_array_add(&arr, QOV_FORMAT_INT64);
    EXPECT_EQ(m_option_type_string_list.set(&opt, &v.v, &arr), -3);
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    ta_set_parent(map.u.list, ctx);
    EXPECT_EQ(m_option_type_string_list.set(&opt, &v.v, &map), -1);
    ta_free(ctx);
}

std::string kv(const m_option &opt, std::initializer_list<std::pair<const char *, const char *>> steps,
               int *last_result = nullptr)
{
    Value v(opt);
    int r = 0;
    for (auto &[name, text] : steps)
        r = m_option_parse(nullptr, &opt, bstr0(name), bstr0(text), &v.v);
    if (last_result)
        *last_result = r;
    return v.v.str_list ? "{" + print(opt, &v.v) + "}" : "absent";
}

TEST(OptionTypesString, KeyValueLists)
{
    m_option opt = row(&m_option_type_keyvalue_list);
    struct Case {
        std::initializer_list<std::pair<const char *, const char *>> steps;
        const char *result;
        int code;
    } cases[] = {
        {{{"opt", "a=1,b=2,a=3"}}, "{b=2,a=3}", 1},
        {{{"opt", "a=[x,y]"}}, "{a=x,y}", 1},
        {{{"opt", "a=\"x,y\""}}, "{a=x,y}", 1},
        {{{"opt", "a=%3%1,2"}}, "{a=1,2}", 1},
        {{{"opt", "a=[[x],y],b=1"}}, "{a=[x],y,b=1}", 1},
        {{{"opt", "\"k=1\"=v"}}, "{k=1=v}", 1},
        {{{"opt", "a=\"1\":b=2,"}}, "{a=1,b=2}", 1},
        {{{"opt", "a=1:b=2"}}, "{a=1:b=2}", 1},
        {{{"opt", ""}}, "absent", 1},
        {{{"opt", "a"}}, "absent", -3},
        {{{"opt", "a=\"x\"x"}}, "absent", -3},
        {{{"opt", "a=\"x"}}, "absent", -3},
        {{{"opt", "a=[x"}}, "absent", -3},
        {{{"opt", "a=%5%ab"}}, "absent", -3},
        {{{"opt", "a=%-1%ab"}}, "absent", -3},
        {{{"opt", "a=%2ab"}}, "absent", -3},
        {{{"opt", "a=1"}, {"opt", "b"}}, "absent", -3}, // a failure empties the list
        {{{"opt", "a=1,b=2"}, {"opt-add", "a=3,c=4"}}, "{b=2,a=3,c=4}", 1},
        {{{"opt", "a=1"}, {"opt-append", "b=x,y=z"}}, "{a=1,b=x,y=z}", 1},
        {{{"opt", "a=1,b=2,c=3"}, {"opt-del", "a,c"}}, "{b=2}", 1},
        {{{"opt", "a=1,b=2"}, {"opt-remove", "a,b"}}, "{a=1,b=2}", 1},
        {{{"opt", "k=1"}, {"opt-remove", "k"}}, "absent", 1},
        {{{"opt", "k=1"}, {"opt-clr", ""}}, "absent", 1},
        {{{"opt", "a=1"}, {"opt", "b=2"}}, "{b=2}", 1},
    };
    for (const Case &c : cases) {
        int r;
        std::string got = kv(opt, c.steps, &r);
        std::string desc;
        for (auto &[name, text] : c.steps)
            desc += std::string(name) + "=" + text + " ";
        EXPECT_EQ(got, c.result) << desc;
        EXPECT_EQ(r, c.code) << desc;
    }

    m_option with_help = row(&m_option_type_keyvalue_list, 0, 0, nullptr, OPTF_HAS_HELP);
    EXPECT_EQ(kv(with_help, {{"opt", "help"}}), "{help=}");

    run_table(opt, {{"a=1,b=x", 1, "a=1,b=x"}, {"x=", 1, "x="}});
}

TEST(OptionTypesString, MessageLevels)
{
    m_option opt = row(&m_option_type_msglevels);
    run_table(opt, {{"all=v,ffmpeg=no", 1, "all=v,ffmpeg=no"}, {"all=loud", -3}, {"help", -6}, {"x", -3}},
              "cplayer=debug");
    // Actions act on an empty list, so the result replaces the value.
    Value v(opt);
    ASSERT_EQ(parse(opt, "a=v", v), 1);
    ASSERT_EQ(m_option_parse(nullptr, &opt, bstr0("opt-add"), bstr0("b=debug"), &v.v), 1);
    EXPECT_EQ(print(opt, &v.v), "b=debug");

    void *ctx = ta_new_context(nullptr);
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    ta_set_parent(map.u.list, ctx);
    node_map_add_string(&map, "all", "shout");
    EXPECT_EQ(m_option_type_msglevels.set(&opt, &v.v, &map), -3);
    EXPECT_EQ(print(opt, &v.v), "b=debug");
    ta_free(ctx);
}

} // namespace
