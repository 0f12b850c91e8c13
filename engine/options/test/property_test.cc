// Property engine: lookup, sub-paths, lists and sub-property maps, the
// type-derived fallbacks of every action, result codes, and the expansion
// of property references in texts.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "misc/node.h"
#include "common/msg.h"
#include "options/m_property.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

const m_choice_entry mode_choices[] = {{"off", 0}, {"low", 1}, {"high", 2}, {"max", 3}, {}};
// "max" is not available now.
const m_choice_entry mode_choices_now[] = {{"off", 0}, {"low", 1}, {"high", 2}, {}};

struct Track {
    int id;
    const char *lang;
    bool has_title;
    const char *title;
};

struct State {
    int volume = 50;
    double speed = 1.5;
    bool pause = false;
    int mode = 1;
    const char *title = "Clip";
    Track tracks[3] = {{1, "en", true, "Main"}, {2, "fr", false, nullptr}, {3, "de", true, "Extra"}};
    int track_count = 3;
    int unprintable_track = -1; // this item refuses to print
    int calls_of_counter = 0;
};

const m_option volume_type = {.type = &m_option_type_int, .min = 0, .max = 100};

int prop_volume(void *ctx, m_property *, int action, void *arg)
{
    State *s = (State *)ctx;
    switch (action) {
    case PROP_ACTION_GET_TYPE: *(m_option *)arg = volume_type; return PROP_RESULT_OK;
    case PROP_ACTION_GET: *(int *)arg = s->volume; return PROP_RESULT_OK;
    case PROP_ACTION_SET: s->volume = *(int *)arg; return PROP_RESULT_OK;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

int prop_speed(void *ctx, m_property *, int action, void *arg)
{
    State *s = (State *)ctx;
    switch (action) {
    case PROP_ACTION_SET: s->speed = *(double *)arg; return PROP_RESULT_OK;
    }
    return m_property_double_ro(action, arg, s->speed);
}

int prop_pause(void *ctx, m_property *, int action, void *arg)
{
    State *s = (State *)ctx;
    switch (action) {
    case PROP_ACTION_SET: s->pause = *(bool *)arg; return PROP_RESULT_OK;
    }
    return m_property_bool_ro(action, arg, s->pause);
}

int prop_mode(void *ctx, m_property *, int action, void *arg)
{
    State *s = (State *)ctx;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = m_option{.type = &m_option_type_choice, .priv = mode_choices};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET_CONSTRICTED_TYPE:
        *(m_option *)arg = m_option{.type = &m_option_type_choice, .priv = mode_choices_now};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET: *(int *)arg = s->mode; return PROP_RESULT_OK;
    case PROP_ACTION_SET: s->mode = *(int *)arg; return PROP_RESULT_OK;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

int prop_title(void *ctx, m_property *, int action, void *arg)
{
    return m_property_strdup_ro(action, arg, ((State *)ctx)->title);
}

// Prints itself; its value is the chapter number.
int prop_chapter(void *, m_property *, int action, void *arg)
{
    if (action == PROP_ACTION_PRINT) {
        *(char **)arg = ta_xstrdup(nullptr, "Chapter 2 of 5");
        return PROP_RESULT_OK;
    }
    return m_property_int_ro(action, arg, 2);
}

int prop_unavailable(void *, m_property *, int, void *)
{
    return PROP_RESULT_UNAVAILABLE;
}

int prop_counter(void *ctx, m_property *, int action, void *arg)
{
    State *s = (State *)ctx;
    s->calls_of_counter++;
    return m_property_int_ro(action, arg, s->calls_of_counter);
}

// A value type that can only print: map entries of it become strings.
char *print_code(const m_option *, const void *val)
{
    return ta_xasprintf(nullptr, "#%d", *(const int *)val);
}
const m_option_type code_type = {.name = "Code", .size = sizeof(int), .print = print_code};

int prop_info(void *ctx, m_property *prop, int action, void *arg)
{
    int r = m_property_read_sub_validate(ctx, prop, action, arg);
    if (r != PROP_RESULT_VALID)
        return r;
    m_sub_property props[] = {
        {.name = "codec", .type = {.type = &m_option_type_string}, .value = {.str = (char *)"h264"}},
        {.name = "width", .type = {.type = &m_option_type_int}, .value = {.int_ = 1920}},
        {.name = "hidden", .type = {.type = &m_option_type_int}, .value = {.int_ = 7}, .unavailable = true},
        {.name = "code", .type = {.type = &code_type}, .value = {.int_ = 42}},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

int track_item(int index, int action, void *arg, void *ctx)
{
    State *s = (State *)ctx;
    Track *t = &s->tracks[index];
    if (action == PROP_ACTION_PRINT && index == s->unprintable_track)
        return PROP_RESULT_ERROR;
    m_sub_property props[] = {
        {.name = "id", .type = {.type = &m_option_type_int}, .value = {.int_ = t->id}},
        {.name = "lang", .type = {.type = &m_option_type_string}, .value = {.str = (char *)t->lang}},
        {.name = "title", .type = {.type = &m_option_type_string}, .value = {.str = (char *)t->title},
         .unavailable = !t->has_title},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

int prop_tracks(void *ctx, m_property *, int action, void *arg)
{
    State *s = (State *)ctx;
    return m_property_read_list(action, arg, s->track_count, track_item, s);
}

// A list of plain values, without node support of its own.
int level_item(int index, int action, void *arg, void *)
{
    if (index == 1 && action == PROP_ACTION_GET)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, 0.25 * (index + 1));
}

int prop_levels(void *, m_property *, int action, void *arg)
{
    return m_property_read_list(action, arg, 3, level_item, nullptr);
}

const m_property props[] = {
    {"volume", prop_volume},
    {"speed", prop_speed},
    {"pause", prop_pause},
    {"mode", prop_mode},
    {"title", prop_title},
    {"chapter", prop_chapter},
    {"unavail", prop_unavailable},
    {"counter", prop_counter},
    {"info", prop_info},
    {"tracks", prop_tracks},
    {"levels", prop_levels},
    {},
};

// Every case runs twice: with lookup by a walk over the table and by the
// table's index.
struct Props : ::testing::TestWithParam<bool> {
    State state;
    m_property_index *index = m_property_index_new(nullptr, props);

    ~Props() override { ta_free(index); }

    bool indexed() const { return GetParam(); }
    int run(const char *name, int action, void *arg, qv_log *log = qv_null_log)
    {
        if (indexed())
            return m_property_do_indexed(log, index, name, action, arg, &state);
        return m_property_do(log, props, name, action, arg, &state);
    }
    int get_int(const char *name, int *out) { return run(name, PROP_ACTION_GET, out); }
    // Text of a text-returning action, "<none>" when there is none.
    std::string text(const char *name, int action, int *result = nullptr)
    {
        char *s = nullptr;
        int r = run(name, action, &s);
        if (result)
            *result = r;
        std::string res = s ? s : "<none>";
        ta_free(s);
        return res;
    }
    std::string expand(const char *text)
    {
        char *s = indexed() ? m_properties_expand_string_indexed(index, text, &state)
                            : m_properties_expand_string(props, text, &state);
        std::string res = s;
        ta_free(s);
        return res;
    }
};

TEST_P(Props, HelpListNamesEveryRowInTableOrder)
{
    qov_test::LogCapture cap;
    m_properties_print_help_list(cap.log, props);
    std::string want = "info: Name\ninfo: \n";
    for (const m_property *p = props; p->name; p++)
        want += std::string("info:  ") + p->name + "\n";
    want += "info: \ninfo: Total: 11 properties\n";
    EXPECT_EQ(cap.text(), want);
}

TEST_P(Props, FindsRowsByExactName)
{
    EXPECT_EQ(m_property_list_find(props, "volume"), &props[0]);
    EXPECT_EQ(m_property_list_find(props, "volum"), nullptr);
    EXPECT_EQ(m_property_list_find(nullptr, "volume"), nullptr);

    int v = 0;
    EXPECT_EQ(get_int("volume", &v), PROP_RESULT_OK);
    EXPECT_EQ(v, 50);
    EXPECT_EQ(get_int("nonexistent", &v), PROP_RESULT_UNKNOWN);
    EXPECT_EQ(m_property_do(qv_null_log, nullptr, "volume", PROP_ACTION_GET, &v, &state), PROP_RESULT_UNKNOWN);
    // A trailing "/" is part of the name.
    EXPECT_EQ(get_int("volume/", &v), PROP_RESULT_UNKNOWN);
    // A sub-path on a property without keys is not implemented by its handler.
    EXPECT_EQ(get_int("volume/x", &v), PROP_RESULT_NOT_IMPLEMENTED);
}

INSTANTIATE_TEST_SUITE_P(Lookup, Props, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Indexed" : "Walk"; });

int prop_none(void *, m_property *, int, void *)
{
    return PROP_RESULT_UNAVAILABLE;
}

TEST(PropertyIndex, FindsWhatAWalkFinds)
{
    // Out of order, names that begin other names, and a name twice.
    const m_property table[] = {
        {"volume-max", prop_none}, {"volume", prop_none}, {"b", prop_none},    {"vol", prop_none},
        {"volume", prop_none},     {"a", prop_none},      {"zz/x", prop_none}, {"\xc3\xa9", prop_none},
        {},
    };
    m_property_index *index = m_property_index_new(nullptr, table);
    EXPECT_EQ(index->num_rows, 8);
    const char *names[] = {"volume-max", "volume", "b", "vol", "a", "zz/x", "\xc3\xa9", "", "v", "volum", "volumes",
                           "volume-", "volume-max2", "0", "zz", "zz/", "zz/x/y", "\xc3", "\xff", "A", "volume "};
    for (const char *name : names)
        EXPECT_EQ(m_property_index_find(index, name), m_property_list_find(table, name)) << "name: " << name;
    EXPECT_EQ(m_property_index_find(index, "volume"), &table[1]);
    ta_free(index);

    const m_property empty[] = {{}};
    for (const m_property *list : {empty, (const m_property *)nullptr}) {
        index = m_property_index_new(nullptr, list);
        EXPECT_EQ(m_property_index_find(index, "a"), nullptr);
        int v = 0;
        EXPECT_EQ(m_property_do_indexed(qv_null_log, index, "a", PROP_ACTION_GET, &v, nullptr), PROP_RESULT_UNKNOWN);
        ta_free(index);
    }
}

TEST_P(Props, SplitsPaths)
{
    bstr prefix;
    const char *rest;
    EXPECT_TRUE(m_property_split_path("tracks/1/lang", &prefix, &rest));
    EXPECT_TRUE(bstr_equals0(prefix, "tracks"));
    EXPECT_STREQ(rest, "1/lang");
    EXPECT_FALSE(m_property_split_path("volume", &prefix, &rest));
    EXPECT_TRUE(bstr_equals0(prefix, "volume"));
    EXPECT_STREQ(rest, "");
}

TEST_P(Props, ReadOnlyAnswers)
{
    struct Case {
        const char *name;
        int (*fn)(int action, void *arg);
        const m_option_type *type;
        std::string printed;
    };
    const Case cases[] = {
        {"bool", [](int a, void *p) { return m_property_bool_ro(a, p, true); }, &m_option_type_bool, "yes"},
        {"int", [](int a, void *p) { return m_property_int_ro(a, p, -7); }, &m_option_type_int, "-7"},
        {"int64", [](int a, void *p) { return m_property_int64_ro(a, p, INT64_C(1) << 40); },
         &m_option_type_int64, "1099511627776"},
        {"float", [](int a, void *p) { return m_property_float_ro(a, p, 0.5f); }, &m_option_type_float,
         "0.500000"},
        {"double", [](int a, void *p) { return m_property_double_ro(a, p, 2.25); }, &m_option_type_double,
         "2.250000"},
        {"string", [](int a, void *p) { return m_property_strdup_ro(a, p, "abc"); }, &m_option_type_string,
         "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_option type = {.name = "junk", .offset = 99};
        ASSERT_EQ(c.fn(PROP_ACTION_GET_TYPE, &type), PROP_RESULT_OK);
        EXPECT_EQ(type.type, c.type);
        EXPECT_EQ(type.name, nullptr);
        EXPECT_EQ(type.offset, 0);
        m_option_value val = {};
        ASSERT_EQ(c.fn(PROP_ACTION_GET, &val), PROP_RESULT_OK);
        char *s = type.type->print(&type, &val);
        EXPECT_EQ(std::string(s), c.printed);
        ta_free(s);
        if (type.type->free)
            type.type->free(&val);
        EXPECT_EQ(c.fn(PROP_ACTION_SET, &val), PROP_RESULT_NOT_IMPLEMENTED);
        char *text = nullptr;
        EXPECT_EQ(c.fn(PROP_ACTION_PRINT, &text), PROP_RESULT_NOT_IMPLEMENTED);
    }
    m_option type = {};
    EXPECT_EQ(m_property_strdup_ro(PROP_ACTION_GET_TYPE, &type, nullptr), PROP_RESULT_UNAVAILABLE);
    EXPECT_EQ(m_property_strdup_ro(PROP_ACTION_SET, &type, nullptr), PROP_RESULT_UNAVAILABLE);
}

TEST_P(Props, PrintFallbacks)
{
    // Through the type's pretty printer, fixed-width where asked.
    EXPECT_EQ(text("speed", PROP_ACTION_PRINT), "1.5");
    EXPECT_EQ(text("speed", PROP_ACTION_FIXED_LEN_PRINT), "1.5000");
    EXPECT_EQ(text("volume", PROP_ACTION_PRINT), "50");
    EXPECT_EQ(text("mode", PROP_ACTION_PRINT), "low");
    // The parsable form uses the plain printer.
    EXPECT_EQ(text("speed", PROP_ACTION_GET_STRING), "1.500000");
    EXPECT_EQ(text("pause", PROP_ACTION_GET_STRING), "no");
    // A handler's own print wins; the parsable form still comes from the value.
    EXPECT_EQ(text("chapter", PROP_ACTION_PRINT), "Chapter 2 of 5");
    EXPECT_EQ(text("chapter", PROP_ACTION_GET_STRING), "2");

    int r = 0;
    EXPECT_EQ(text("unavail", PROP_ACTION_PRINT, &r), "<none>");
    EXPECT_EQ(r, PROP_RESULT_UNAVAILABLE);
    EXPECT_EQ(text("nonexistent", PROP_ACTION_GET_STRING, &r), "<none>");
    EXPECT_EQ(r, PROP_RESULT_UNKNOWN);
    state.title = nullptr;
    EXPECT_EQ(text("title", PROP_ACTION_PRINT, &r), "<none>");
    EXPECT_EQ(r, PROP_RESULT_UNAVAILABLE);
}

TEST_P(Props, TextAndNodeConversion)
{
    // Set by text through the property's type when the handler has no node support.
    EXPECT_EQ(run("volume", PROP_ACTION_SET_STRING, (void *)"70"), PROP_RESULT_OK);
    EXPECT_EQ(state.volume, 70);
    EXPECT_EQ(run("pause", PROP_ACTION_SET_STRING, (void *)"yes"), PROP_RESULT_OK);
    EXPECT_TRUE(state.pause);
    EXPECT_EQ(run("mode", PROP_ACTION_SET_STRING, (void *)"max"), PROP_RESULT_OK);
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(run("volume", PROP_ACTION_SET_STRING, (void *)"loud"), PROP_RESULT_INVALID_FORMAT);
    EXPECT_EQ(run("volume", PROP_ACTION_SET_STRING, (void *)"150"), PROP_RESULT_INVALID_FORMAT);
    EXPECT_EQ(state.volume, 70);
    // A read-only property refuses the write itself.
    EXPECT_EQ(run("title", PROP_ACTION_SET_STRING, (void *)"x"), PROP_RESULT_NOT_IMPLEMENTED);
    // Without a log nothing is set.
    EXPECT_EQ(run("volume", PROP_ACTION_SET_STRING, (void *)"10", nullptr), PROP_RESULT_ERROR);
    EXPECT_EQ(state.volume, 70);

    qov_node n = {};
    n.format = QOV_FORMAT_INT64;
    n.u.int64 = 20;
    EXPECT_EQ(run("volume", PROP_ACTION_SET_NODE, &n), PROP_RESULT_OK);
    EXPECT_EQ(state.volume, 20);
    n.format = QOV_FORMAT_DOUBLE;
    n.u.double_ = 2.0;
    EXPECT_EQ(run("speed", PROP_ACTION_SET_NODE, &n), PROP_RESULT_OK);
    EXPECT_EQ(state.speed, 2.0);
    // A node format the type does not take.
    n.format = QOV_FORMAT_FLAG;
    n.u.flag = 1;
    EXPECT_EQ(run("volume", PROP_ACTION_SET_NODE, &n), PROP_RESULT_NOT_IMPLEMENTED);

    qov_node out = {};
    ASSERT_EQ(run("volume", PROP_ACTION_GET_NODE, &out), PROP_RESULT_OK);
    EXPECT_EQ(out.format, QOV_FORMAT_INT64);
    EXPECT_EQ(out.u.int64, 20);
    ASSERT_EQ(run("mode", PROP_ACTION_GET_NODE, &out), PROP_RESULT_OK);
    ASSERT_EQ(out.format, QOV_FORMAT_STRING);
    EXPECT_STREQ(out.u.string, "max");
    ta_free(out.u.string);
    // A sub-path reaches the key's own value and type.
    ASSERT_EQ(run("tracks/1/lang", PROP_ACTION_GET_NODE, &out), PROP_RESULT_OK);
    ASSERT_EQ(out.format, QOV_FORMAT_STRING);
    EXPECT_STREQ(out.u.string, "fr");
    ta_free(out.u.string);
    EXPECT_EQ(run("unavail", PROP_ACTION_GET_NODE, &out), PROP_RESULT_UNAVAILABLE);
}

TEST_P(Props, SwitchStepsThroughTheConstrictedType)
{
    m_property_switch_arg up_wrap = {.inc = 1, .wraparound = true};
    m_property_switch_arg up = {.inc = 1, .wraparound = false};
    state.mode = 2;
    // "max" is not valid now: wrapping goes from "high" back to "off".
    EXPECT_EQ(run("mode", PROP_ACTION_SWITCH, &up_wrap), PROP_RESULT_OK);
    EXPECT_EQ(state.mode, 0);
    state.mode = 2;
    EXPECT_EQ(run("mode", PROP_ACTION_SWITCH, &up), PROP_RESULT_OK);
    EXPECT_EQ(state.mode, 2);

    // Without a constricted type of its own the plain type's range holds.
    m_property_switch_arg big = {.inc = 80, .wraparound = false};
    EXPECT_EQ(run("volume", PROP_ACTION_SWITCH, &big), PROP_RESULT_OK);
    EXPECT_EQ(state.volume, 100);
    m_option type = {};
    EXPECT_EQ(run("volume", PROP_ACTION_GET_CONSTRICTED_TYPE, &type), PROP_RESULT_OK);
    EXPECT_EQ(type.max, 100);

    EXPECT_EQ(run("title", PROP_ACTION_SWITCH, &up), PROP_RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(run("unavail", PROP_ACTION_SWITCH, &up), PROP_RESULT_UNAVAILABLE);
    EXPECT_EQ(run("volume", PROP_ACTION_SWITCH, &up, nullptr), PROP_RESULT_ERROR);
    EXPECT_EQ(state.volume, 100);
}

TEST_P(Props, MultiplyScalesThroughTheType)
{
    double f = 2;
    EXPECT_EQ(run("speed", PROP_ACTION_MULTIPLY, &f), PROP_RESULT_OK);
    EXPECT_EQ(state.speed, 3.0);
    f = 0.5;
    EXPECT_EQ(run("volume", PROP_ACTION_MULTIPLY, &f), PROP_RESULT_OK);
    EXPECT_EQ(state.volume, 25);
    EXPECT_EQ(run("title", PROP_ACTION_MULTIPLY, &f), PROP_RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(run("unavail", PROP_ACTION_MULTIPLY, &f), PROP_RESULT_UNAVAILABLE);
    EXPECT_EQ(run("nonexistent", PROP_ACTION_MULTIPLY, &f), PROP_RESULT_UNKNOWN);
    // A read-only value is read and scaled, and its write is refused.
    EXPECT_EQ(run("chapter", PROP_ACTION_MULTIPLY, &f), PROP_RESULT_NOT_IMPLEMENTED);
}

TEST_P(Props, ListKeys)
{
    struct Case {
        const char *path;
        int result;
        std::string value; // printed text of a successful get
    };
    const Case cases[] = {
        {"tracks/count", PROP_RESULT_OK, "3"},
        {"tracks/0/lang", PROP_RESULT_OK, "en"},
        {"tracks/2/id", PROP_RESULT_OK, "3"},
        {"tracks/+1/lang", PROP_RESULT_OK, "fr"},
        {"tracks/ 2/lang", PROP_RESULT_OK, "de"},
        // Any other character after the number also starts the sub-key.
        {"tracks/2.title", PROP_RESULT_OK, "Extra"},
        {"tracks/1/title", PROP_RESULT_UNAVAILABLE, ""},
        {"tracks/1/codec", PROP_RESULT_UNKNOWN, ""},
        {"tracks/3", PROP_RESULT_UNKNOWN, ""},
        {"tracks/-1", PROP_RESULT_UNKNOWN, ""},
        {"tracks/1/", PROP_RESULT_UNKNOWN, ""},
        {"tracks/first", PROP_RESULT_UNKNOWN, ""},
        {"tracks/99999999999999999999", PROP_RESULT_UNKNOWN, ""},
        {"info/width", PROP_RESULT_OK, "1920"},
        {"info/hidden", PROP_RESULT_UNAVAILABLE, ""},
        {"info/nothing", PROP_RESULT_UNKNOWN, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int r = 0;
        std::string got = text(c.path, PROP_ACTION_GET_STRING, &r);
        EXPECT_EQ(r, c.result);
        if (c.result == PROP_RESULT_OK) {
            EXPECT_EQ(got, c.value);
        }
    }

    // Keys answer their own types; other actions on keys are refused.
    m_option type = {};
    EXPECT_EQ(run("tracks/count", PROP_ACTION_GET_TYPE, &type), PROP_RESULT_OK);
    EXPECT_EQ(type.type, &m_option_type_int);
    EXPECT_EQ(run("tracks/0/lang", PROP_ACTION_GET_TYPE, &type), PROP_RESULT_OK);
    EXPECT_EQ(type.type, &m_option_type_string);
    EXPECT_EQ(run("tracks", PROP_ACTION_GET_TYPE, &type), PROP_RESULT_OK);
    EXPECT_EQ(type.type, &m_option_type_node);
    EXPECT_EQ(run("tracks/count", PROP_ACTION_SET_STRING, (void *)"4"), PROP_RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(run("info/width", PROP_ACTION_SET_STRING, (void *)"4"), PROP_RESULT_NOT_IMPLEMENTED);

    state.track_count = 0;
    int count = -1;
    EXPECT_EQ(get_int("tracks/count", &count), PROP_RESULT_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(text("tracks/0/lang", PROP_ACTION_GET_STRING, nullptr), "<none>");
}

TEST_P(Props, MapAndListValues)
{
    // Printing a map skips unavailable entries; types without a node form print.
    EXPECT_EQ(text("info", PROP_ACTION_PRINT), "codec=h264\nwidth=1920\ncode=#42\n");
    qov_node map = {};
    ASSERT_EQ(run("info", PROP_ACTION_GET_NODE, &map), PROP_RESULT_OK);
    ASSERT_EQ(map.format, QOV_FORMAT_NODE_MAP);
    ASSERT_EQ(map.u.list->num, 3);
    EXPECT_STREQ(map.u.list->keys[0], "codec");
    EXPECT_STREQ(node_map_get(&map, "codec")->u.string, "h264");
    EXPECT_EQ(node_map_get(&map, "width")->u.int64, 1920);
    qov_node *code = node_map_get(&map, "code");
    ASSERT_EQ(code->format, QOV_FORMAT_STRING);
    EXPECT_STREQ(code->u.string, "#42");
    EXPECT_EQ(node_map_get(&map, "hidden"), nullptr);
    ta_free(node_get_alloc(&map));

    // A list of maps, each item in its node form.
    EXPECT_EQ(text("tracks", PROP_ACTION_PRINT),
              "0: id=1\nlang=en\ntitle=Main\n\n1: id=2\nlang=fr\n\n2: id=3\nlang=de\ntitle=Extra\n\n");
    qov_node list = {};
    ASSERT_EQ(run("tracks", PROP_ACTION_GET_NODE, &list), PROP_RESULT_OK);
    ASSERT_EQ(list.format, QOV_FORMAT_NODE_ARRAY);
    ASSERT_EQ(list.u.list->num, 3);
    EXPECT_STREQ(node_map_get(&list.u.list->values[1], "lang")->u.string, "fr");
    EXPECT_EQ(node_map_get(&list.u.list->values[1], "title"), nullptr);
    EXPECT_EQ(node_map_get(&list.u.list->values[2], "id")->u.int64, 3);
    ta_free(node_get_alloc(&list));

    // Items without node support go through their type; failures stay empty.
    ASSERT_EQ(run("levels", PROP_ACTION_GET_NODE, &list), PROP_RESULT_OK);
    ASSERT_EQ(list.u.list->num, 3);
    EXPECT_EQ(list.u.list->values[0].format, QOV_FORMAT_DOUBLE);
    EXPECT_EQ(list.u.list->values[0].u.double_, 0.25);
    EXPECT_EQ(list.u.list->values[1].format, QOV_FORMAT_NONE);
    EXPECT_EQ(list.u.list->values[2].u.double_, 0.75);
    ta_free(node_get_alloc(&list));

    // Printing stops at the first item that cannot print, with its answer.
    state.unprintable_track = 1;
    int r = 0;
    EXPECT_EQ(text("tracks", PROP_ACTION_PRINT, &r), "<none>");
    EXPECT_EQ(r, PROP_RESULT_ERROR);
    char *printed = nullptr;
    EXPECT_EQ(prop_levels(nullptr, nullptr, PROP_ACTION_PRINT, &printed), PROP_RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(printed, nullptr);
    state.track_count = 0;
    EXPECT_EQ(text("tracks", PROP_ACTION_PRINT, &r), "<none>");
    EXPECT_EQ(r, PROP_RESULT_OK);
}

TEST_P(Props, SubPropertyValidation)
{
    m_property *row = m_property_list_find(props, "info");
    m_option type = {};
    EXPECT_EQ(m_property_read_sub_validate(&state, row, PROP_ACTION_GET_TYPE, &type), PROP_RESULT_OK);
    EXPECT_EQ(type.type, &m_option_type_node);
    EXPECT_EQ(m_property_read_sub_validate(&state, row, PROP_ACTION_GET, nullptr), PROP_RESULT_VALID);
    EXPECT_EQ(m_property_read_sub_validate(&state, row, PROP_ACTION_PRINT, nullptr), PROP_RESULT_VALID);
    EXPECT_EQ(m_property_read_sub_validate(&state, row, PROP_ACTION_SET, nullptr), PROP_RESULT_NOT_IMPLEMENTED);
    m_property_action_arg key = {.key = "width", .action = PROP_ACTION_SET, .arg = nullptr};
    EXPECT_EQ(m_property_read_sub_validate(&state, row, PROP_ACTION_KEY_ACTION, &key), PROP_RESULT_VALID);
    // An empty key counts as its inner action.
    m_property_action_arg empty = {.key = "", .action = PROP_ACTION_SET, .arg = nullptr};
    EXPECT_EQ(m_property_read_sub_validate(&state, row, PROP_ACTION_KEY_ACTION, &empty),
              PROP_RESULT_NOT_IMPLEMENTED);
    empty.action = PROP_ACTION_GET_TYPE;
    empty.arg = &type;
    EXPECT_EQ(m_property_read_sub_validate(&state, row, PROP_ACTION_KEY_ACTION, &empty), PROP_RESULT_OK);
}

TEST_P(Props, ExpandsReferences)
{
    struct Case {
        const char *text;
        const char *expanded;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"${volume}%", "50%"},
        {"${speed} ${>speed} ${=speed}", "1.5 1.5000 1.500000"},
        {"${chapter}/${=chapter}", "Chapter 2 of 5/2"},
        {"${nonexistent}", "(error)"},
        {"${unavail}", "(unavailable)"},
        {"${nonexistent:fallback}", "fallback"},
        {"${unavail:fallback}", "fallback"},
        {"${unavail:}", ""},
        {"[${=nonexistent}][${=unavail}]", "[][]"},
        {"${volume:fallback}", "50"},
        {"${}", "(error)"},
        {"${volume/}", "(error)"},
        // Sub-paths.
        {"${tracks/count} tracks, second ${tracks/1/lang}", "3 tracks, second fr"},
        {"${tracks/1/title:untitled}", "untitled"},
        {"${info}", "codec=h264\nwidth=1920\ncode=#42\n"},
        // Tests without comparison use the raw form: any value counts.
        {"${?pause:P}", "P"},
        {"${?unavail:P}", ""},
        {"${!unavail:none}", "none"},
        {"${!volume:none}", ""},
        {"${?volume}", ""},
        // Comparisons use the printed form, or the raw one after "=".
        {"${?speed==1.5:match}", "match"},
        {"${?speed==1.500000:match}", ""},
        {"${?=speed==1.500000:raw}", "raw"},
        {"${!speed==1.5:differs}", ""},
        {"${!speed==2:differs}", "differs"},
        {"${!unavail==x:differs}", "differs"},
        {"${?mode==low:low mode}", "low mode"},
        // Nesting: fallbacks are expanded only when used.
        {"${nonexistent:vol ${volume}}", "vol 50"},
        {"${volume:x${nonexistent}y}!", "50!"},
        {"${?unavail:a${volume}b}c", "c"},
        {"${!unavail:a${volume}b}c", "a50bc"},
        {"${nonexistent:${unavail:${volume}}}", "50"},
        {"${?pause:${!unavail:deep ${?speed==1.5:yes}}}", "deep yes"},
        // Escapes and literal characters.
        {"$$ $} $x $", "$ } $x $"},
        {"100$$", "100$"},
        {"${nonexistent:a$}b}", "a}b"},
        {"a}b", "a}b"},
        {"${volume", "${volume"},
        {"x ${nonexistent:no close", "x ${nonexistent:no close"},
        {"${volume}:${speed}", "50:1.5"},
        {"$>${volume} $$", "${volume} $$"},
        {"${volume}$>${volume}", "50${volume}"},
        // "$>" is literal inside a reference.
        {"${nonexistent:a$>b}", "a$>b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expand(c.text), c.expanded) << "text: " << c.text;

    char *s = m_properties_expand_string(props, nullptr, &state);
    EXPECT_STREQ(s, "");
    ta_free(s);
}

TEST_P(Props, SkippedFallbacksAskNothing)
{
    EXPECT_EQ(expand("${volume:${counter}${?counter:x}}"), "50");
    EXPECT_EQ(state.calls_of_counter, 0);
    EXPECT_EQ(expand("${!volume:${counter}}"), "");
    EXPECT_EQ(state.calls_of_counter, 0);
    // Type query, its own print (refused), then the value: the third call.
    EXPECT_EQ(expand("${nonexistent:${counter}}"), "3");
}

} // namespace
