// The option model's entry points and the type tables.
#include "options/test/option_values.h"

using namespace optest;

namespace {

TEST(OptionModel, ErrorTexts)
{
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {OPT_ERR_UNKNOWN, "option not found"},
        {OPT_ERR_MISSING_PARAM, "option requires parameter"},
        {OPT_ERR_INVALID, "option parameter could not be parsed"},
        {OPT_ERR_OUT_OF_RANGE, "parameter is outside values allowed for option"},
        {OPT_ERR_DISALLOW_PARAM, "option doesn't take a parameter"},
        {OPT_EXIT, "parser error"},
        {7, "parser error"},
        {0, "parser error"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(m_option_strerror(c.code), c.text) << c.code;
}

int help_calls;
int help_result;
int counting_help(qv_log *, const m_option *, bstr)
{
    help_calls++;
    return help_result;
}

int refuse_long(qv_log *, const m_option *, bstr, const void *value)
{
    const char *s = *(char *const *)value;
    return strlen(s) > 3 ? OPT_ERR_OUT_OF_RANGE : 0;
}

TEST(OptionModel, HelpHookAndValidation)
{
    m_option flag;
    flag.name = "opt";
    flag.type = &m_option_type_flag;
    flag.help = counting_help;
    int v = 0;
    help_calls = 0;
    help_result = 0;
    // The hook runs first; the type's parser still answers "help".
    EXPECT_EQ(m_option_parse(nullptr, &flag, bstr0("opt"), bstr0("help"), &v), OPT_EXIT);
    EXPECT_EQ(help_calls, 1);
    help_result = -3;
    EXPECT_EQ(m_option_parse(nullptr, &flag, bstr0("opt"), bstr0("help"), &v), -3);
    EXPECT_EQ(m_option_parse(nullptr, &flag, bstr0("opt"), bstr0("yes"), &v), 1);
    EXPECT_EQ(help_calls, 2);

    m_option str;
    str.name = "opt";
    str.type = &m_option_type_string;
    str.validate = refuse_long;
    Value s(str);
    EXPECT_EQ(parse(str, "abc", s), 1);
    EXPECT_STREQ(s.v.str, "abc");
    // A refused value leaves no allocation behind.
    EXPECT_EQ(parse(str, "abcd", s), -4);
    EXPECT_EQ(s.v.str, nullptr);

    qov_node n = {};
    n.format = QOV_FORMAT_STRING;
    n.u.string = (char *)"long text";
    EXPECT_EQ(m_option_set_node_or_string(nullptr, &str, "opt", &s.v, &n), -4);
}

TEST(OptionModel, SetNodeOrString)
{
    m_option i;
    i.name = "opt";
    i.type = &m_option_type_int;
    int v = 0;
    qov_node n = {};
    n.format = QOV_FORMAT_STRING;
    n.u.string = (char *)"0x20";
    EXPECT_EQ(m_option_set_node_or_string(nullptr, &i, "opt", &v, &n), 1);
    EXPECT_EQ(v, 32);
    n.u.string = nullptr; // an absent string is the empty text
    EXPECT_EQ(m_option_set_node_or_string(nullptr, &i, "opt", &v, &n), -2);
    n.format = QOV_FORMAT_DOUBLE;
    EXPECT_EQ(m_option_set_node_or_string(nullptr, &i, "opt", &v, &n), -1);

    m_option c;
    c.name = "opt";
    c.type = &m_option_type_color;
    m_color col;
    n.format = QOV_FORMAT_INT64;
    EXPECT_EQ(m_option_set_node_or_string(nullptr, &c, "opt", &col, &n), -1); // no set operation
}

TEST(OptionModel, TypeTables)
{
    struct Case {
        const m_option_type *type;
        const char *name;
        int size;
        int flags;
    } cases[] = {
        {&m_option_type_choice, "Choice", 4, 6},
        {&m_option_type_bool, "Flag", 1, 3},
        {&m_option_type_flag, "Flag", 4, 3},
        {&m_option_type_int, "Integer", 4, 4},
        {&m_option_type_int64, "Integer64", 8, 4},
        {&m_option_type_byte_size, "ByteSize", 8, 4},
        {&m_option_type_flags, "Flags", 4, 0},
        {&m_option_type_print_fn, "Print", 0, 1},
        {&m_option_type_dummy_flag, "Flag", 0, 1},
        {&m_option_type_double, "Double", 8, 4},
        {&m_option_type_aspect, "Aspect", 8, 6},
        {&m_option_type_float, "Float", 4, 4},
        {&m_option_type_time, "Time", 8, 0},
        {&m_option_type_rel_time, "Relative time or percent position", 16, 0},
        {&m_option_type_cycle_dir, "up|down", 8, 0},
        {&m_option_type_string, "String", 8, 0},
        {&m_option_type_string_list, "String list", 8, 0},
        {&m_option_type_keyvalue_list, "Key/value list", 8, 0},
        {&m_option_type_msglevels, "Output verbosity levels", 8, 0},
        {&m_option_type_color, "Color", 4, 0},
        {&m_option_type_geometry, "Window geometry", 24, 0},
        {&m_option_type_size_box, "Window size", 24, 0},
        {&m_option_type_rect, "Video rect", 24, 0},
        {&m_option_type_imgfmt, "Image format", 4, 0},
        {&m_option_type_fourcc, "FourCC", 4, 0},
        {&m_option_type_afmt, "Audio format", 4, 0},
        {&m_option_type_channels, "Audio channels or channel map", 24, 0},
        {&m_option_type_node, "Complex", 16, 0},
        {&m_option_type_alias, "alias", 0, 0},
        {&m_option_type_cli_alias, "alias", 0, 0},
        {&m_option_type_removed, "removed", 0, 0},
        {&m_option_type_subconfig, "Subconfig", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(c.type->name, c.name);
        EXPECT_EQ(c.type->size, c.size) << c.name;
        EXPECT_EQ(c.type->flags, c.flags) << c.name;
        EXPECT_LE((size_t)c.type->size, sizeof(m_option_value)) << c.name;
        // Every type that stores a value can copy it; value-less ones parse only.
        EXPECT_EQ(c.type->copy != nullptr, c.size > 0) << c.name;
    }
}

} // namespace
