// What the option types log when they refuse a text or print their help:
// the texts users see for a bad value, at their levels.
#include <gtest/gtest.h>

#include <string>

#include "options/m_option.h"
#include "test/support/log_capture.h"
#include "options/test/option_row.h"

namespace {

const qov_test::OptionRow row{"o"};

const m_choice_entry modes[] = {{"no", 0}, {"yes", 1}, {"", 2}, {nullptr, 0}};
const m_choice_entry flag_names[] = {{"a", 1}, {"b", 2}, {"ab", 3}, {nullptr, 0}};

const std::string yes_no_lines = "info:     yes\ninfo:     no\ninfo:     (passing nothing)\n";
const std::string mode_lines = "info:     no\ninfo:     yes\ninfo:     (passing nothing)\ninfo:     0-8 (integer range)\n";
const std::string color_help = "info: Valid colors must be in the form #RRGGBB or #AARRGGBB (in hex)\n"
                               "info: or in the form 'r/g/b/a', where each component is a value in the\n"
                               "info: range 0.0-1.0. (Also allowed: 'gray', 'gray/a', 'r/g/b').\n";
const std::string geometry_format = "Valid format: [W[%][xH[%]]][{+-}X[%]{+-}Y[%]] | [X[%]:Y[%]]\n";
const std::string size_format = "Valid format: W[%][xH[%]] or empty string\n";

TEST(OptionTypeMessages, RefusedTextsAndHelp)
{
    const m_option flag = row(&m_option_type_bool);
    const m_option dummy = row(&m_option_type_dummy_flag);
    const m_option ranged = row(&m_option_type_int, 0, 100);
    const m_option bytes = row(&m_option_type_byte_size);
    const m_option choice = row(&m_option_type_choice, 0, 8, modes);
    const m_option flags = row(&m_option_type_flags, 0, 0, flag_names);
    const m_option dbl = row(&m_option_type_double, 0, 10);
    const m_option time = row(&m_option_type_time);
    const m_option rel_time = row(&m_option_type_rel_time);
    const m_option keyvalue = row(&m_option_type_keyvalue_list);
    const m_option msglevels = row(&m_option_type_msglevels);
    const m_option color = row(&m_option_type_color);
    const m_option geometry = row(&m_option_type_geometry);
    const m_option size_box = row(&m_option_type_size_box);
    const m_option fourcc = row(&m_option_type_fourcc);
    const m_option imgfmt = row(&m_option_type_imgfmt);
    const m_option afmt = row(&m_option_type_afmt);
    const m_option channels = row(&m_option_type_channels);
    const m_option limited = row(&m_option_type_channels, 0, 0, nullptr, OPTF_CHANNELS_LIMITED);
    const m_option node = row(&m_option_type_node);

    struct Case {
        const m_option *opt;
        const char *text;
        int result;
        std::string log;
    } cases[] = {
        {&flag, "maybe", OPT_ERR_INVALID, "fatal: Invalid parameter for o flag: maybe\ninfo: Valid values are:\n" + yes_no_lines},
        {&flag, "help", OPT_EXIT, "info: Valid values for o flag are:\n" + yes_no_lines},
        {&dummy, "x", OPT_ERR_DISALLOW_PARAM, "error: Invalid parameter for o flag: x\n"},
        {&ranged, "12a", OPT_ERR_INVALID, "error: The o option must be an integer: 12a\n"},
        {&ranged, "-1", OPT_ERR_OUT_OF_RANGE, "error: The o option must be >= 0: -1\n"},
        {&ranged, "101", OPT_ERR_OUT_OF_RANGE, "error: The o option must be <= 100: 101\n"},
        {&bytes, "5q", OPT_ERR_INVALID,
         "error: The o option must be an integer: 5q\n"
         "error: The following suffixes are also allowed: KiB, MiB, GiB, TiB, B, K, M, G, T.\n"},
        {&bytes, "-1", OPT_ERR_OUT_OF_RANGE, "error: The o option does not support negative numbers: -1\n"},
        {&bytes, "8388608t", OPT_ERR_OUT_OF_RANGE, "error: The o option overflows: 8388608t\n"},
        {&choice, "help", OPT_EXIT, "info: Valid values for option o are:\n" + mode_lines},
        {&choice, "maybe", OPT_ERR_INVALID, "fatal: Invalid value for option o: maybe\ninfo: Valid values are:\n" + mode_lines},
        {&flags, "a+c", OPT_ERR_INVALID,
         "fatal: Invalid flag for option o: c\n"
         "info: Valid flags are:\ninfo:     a\ninfo:     b\ninfo:     ab\n"
         "info: Flags can usually be combined with '+'.\n"},
        {&flags, "a+ab", OPT_ERR_INVALID, "fatal: Option o: flag 'ab' conflicts with a previous flag value.\n"},
        {&dbl, "1x", OPT_ERR_INVALID,
         "error: The o option must be a floating point number or a ratio (numerator[:/]denominator): 1x\n"},
        {&dbl, "11", OPT_ERR_OUT_OF_RANGE, "error: The o option is out of range: 11\n"},
        {&time, "1:2:3:4", OPT_ERR_INVALID, "error: Option o: invalid time: '1:2:3:4'\n"},
        {&rel_time, "soon", OPT_ERR_INVALID, "error: Option o: invalid time or position: 'soon'\n"},
        {&keyvalue, "a", OPT_ERR_INVALID, "error: Expected '=' and a value.\n"},
        {&keyvalue, "a=\"b\"x", OPT_ERR_INVALID, "error: Unparsable garbage at end of option value: 'x'\n"},
        {&keyvalue, "a=\"b", OPT_ERR_INVALID, "error: Terminating '\"' missing for 'o'\n"},
        {&keyvalue, "a=[b[c]", OPT_ERR_INVALID, "error: Terminating ']' missing for 'o'\n"},
        {&keyvalue, "a=%5%b", OPT_ERR_INVALID, "error: Invalid length 5 for 'o'\n"},
        {&msglevels, "all=loud", OPT_ERR_INVALID, "error: Invalid message level 'loud'\n"},
        {&msglevels, "help", OPT_EXIT,
         "info: Syntax:\ninfo: \ninfo:    --msg-level=module1=level,module2=level,...\ninfo: \n"
         "info: 'module' is output prefix as shown with -v, or a prefix\ninfo: of it. level is one of:\ninfo: \n"
         "info:   fatal error warn info status v debug trace\ninfo: \n"
         "info: The level specifies the minimum log level a message\ninfo: must have to be printed.\n"
         "info: The special module name 'all' affects all modules.\n"},
        {&color, "#12", OPT_ERR_INVALID, "error: Option o: invalid color: '#12'\n" + color_help},
        {&color, "help", OPT_EXIT, color_help},
        {&geometry, "5x", OPT_ERR_INVALID, "error: Option o: invalid geometry: '5x'\ninfo: " + geometry_format},
        {&geometry, "help", OPT_EXIT, "info: " + geometry_format},
        {&size_box, "5x5+1+1", OPT_ERR_INVALID, "error: Option o: invalid size: '5x5+1+1'\ninfo: " + size_format},
        {&fourcc, "abcdx", OPT_ERR_INVALID, "error: Option o: invalid FourCC: 'abcdx'\n"},
        {&imgfmt, "nosuch", OPT_ERR_INVALID, "error: Option o: unknown format name: 'nosuch'\n"},
        {&afmt, "nosuch", OPT_ERR_INVALID, "error: Option o: unknown format name: 'nosuch'\n"},
        {&channels, "stereo,bogus", OPT_ERR_INVALID, "error: Invalid channel layout: bogus\n"},
        {&limited, "auto", OPT_ERR_INVALID, "error: Disallowed parameter.\n"},
        {&node, "{}", OPT_ERR_INVALID, "error: option type doesn't accept strings\n"},
    };
    qov_test::LogCapture cap;
    for (const Case &c : cases) {
        m_option_value v = {};
        EXPECT_EQ(m_option_parse(cap.log, c.opt, bstr0("o"), bstr0(c.text), &v), c.result)
            << c.opt->type->name << " '" << c.text << "'";
        if (c.opt->type->free)
            c.opt->type->free(&v);
        EXPECT_EQ(cap.text(), c.log) << c.opt->type->name << " '" << c.text << "'";
    }
}

} // namespace
