// Flag, integer, byte-size, choice and flags option types.
#include <limits.h>

#include "options/test/option_row.h"
#include "options/test/option_values.h"

using namespace optest;

namespace {

const qov_test::OptionRow row;

TEST(OptionTypesInt, YesNoFlags)
{
    for (const m_option_type *type : {&m_option_type_bool, &m_option_type_flag}) {
        m_option opt = row(type);
        run_table(opt, {
                           {"", 1, "yes"},
                           {"yes", 1, "yes"},
                           {"no", 1, "no"},
                           {"YES", -3},
                           {"1", -3},
                           {"help", -6},
                       },
                  "no");
    }

    // Stepping: below half a step nothing changes; wrap inverts.
    m_option opt = row(&m_option_type_flag);
    struct Step {
        int from;
        double add;
        bool wrap;
        int to;
    } steps[] = {{0, 1, false, 1}, {1, 1, false, 1}, {1, -1, false, 0}, {0, 0.4, true, 0},
                 {1, 1, true, 0},  {0, -1, true, 1}, {5, 0.2, false, 1}};
    for (const Step &s : steps) {
        int v = s.from;
        m_option_type_flag.add(&opt, &v, s.add, s.wrap);
        EXPECT_EQ(v, s.to) << s.from << " + " << s.add << (s.wrap ? " wrapping" : "");
    }
    bool b = false;
    m_option_type_bool.add(&opt, &b, 2, false);
    EXPECT_TRUE(b);

    qov_node n = {};
    n.format = QOV_FORMAT_INT64;
    n.u.int64 = 1;
    int v = 0;
    EXPECT_EQ(m_option_type_flag.set(&opt, &v, &n), -1);
    n.format = QOV_FORMAT_FLAG;
    n.u.flag = 7;
    EXPECT_EQ(m_option_type_flag.set(&opt, &v, &n), 1);
    EXPECT_EQ(v, 1);
}

TEST(OptionTypesInt, Integers)
{
    m_option plain = row(&m_option_type_int);
    run_table(plain, {
                         {"0x10", 1, "16"},
                         {"010", 1, "10"},
                         {"-0x10", 1, "-16"},
                         {" 42", 1, "42"},
                         {"-2147483648", 1, "-2147483648"},
                         {"2147483647", 1, "2147483647"},
                         {"2147483648", -4},
                         {"-2147483649", -4},
                         {"99999999999999999999", -4},
                         {"1.5", -3},
                         {"42 ", -3},
                         {"0x", -3},
                         {"abc", -3},
                         {"", -2},
                     },
              "7");

    m_option ranged = row(&m_option_type_int, 0, 100);
    run_table(ranged, {{"0", 1, "0"}, {"100", 1, "100"}, {"101", -4}, {"-1", -4}}, "7");

    m_option wide = row(&m_option_type_int64);
    run_table(wide, {
                        {"9223372036854775807", 1, "9223372036854775807"},
                        {"-9223372036854775808", 1, "-9223372036854775808"},
                        {"9223372036854775808", -4},
                        {"-9223372036854775809", -4},
                        {"0x7fffffffffffffff", 1, "9223372036854775807"},
                    },
              "7");
}

TEST(OptionTypesInt, IntegerStepScaleAndNodes)
{
    m_option ranged = row(&m_option_type_int, 0, 10);
    m_option plain = row(&m_option_type_int);
    struct Step {
        const m_option *opt;
        int from;
        double add;
        bool wrap;
        int to;
    } steps[] = {
        {&ranged, 5, 3, false, 8},   {&ranged, 9, 3, false, 10},        {&ranged, 9, 3, true, 0},
        {&ranged, 1, -3, true, 10},  {&ranged, 20, -1, false, 9},       {&ranged, 5, 2.9, false, 7},
        {&ranged, 5, -2.9, false, 2}, {&plain, INT_MAX, 1, false, INT_MAX}, {&plain, INT_MAX, 1, true, INT_MIN},
    };
    for (const Step &s : steps) {
        int v = s.from;
        m_option_type_int.add(s.opt, &v, s.add, s.wrap);
        EXPECT_EQ(v, s.to) << s.from << " + " << s.add << (s.wrap ? " wrapping" : "");
    }

    int v = 1000000000;
    m_option_type_int.multiply(&plain, &v, 10);
    EXPECT_EQ(v, INT_MAX);
    v = 50;
    m_option_type_int.multiply(&ranged, &v, 3);
    EXPECT_EQ(v, 10);
    int64_t w = INT64_MAX / 2;
    m_option wide = row(&m_option_type_int64);
    m_option_type_int64.multiply(&wide, &w, -4);
    EXPECT_EQ(w, INT64_MIN);
    w = INT64_MAX;
    m_option_type_int64.add(&wide, &w, 1e30, false);
    EXPECT_EQ(w, INT64_MAX);

    qov_node n = {};
    n.format = QOV_FORMAT_INT64;
    n.u.int64 = INT64_C(1) << 40;
    EXPECT_EQ(m_option_type_int.set(&plain, &v, &n), -4);
    EXPECT_EQ(m_option_type_int64.set(&wide, &w, &n), 1);
    EXPECT_EQ(w, INT64_C(1) << 40);
    n.u.int64 = 11;
    EXPECT_EQ(m_option_type_int.set(&ranged, &v, &n), -4);
    n.format = QOV_FORMAT_DOUBLE;
    n.u.double_ = 1;
    EXPECT_EQ(m_option_type_int.set(&plain, &v, &n), -1);
}

TEST(OptionTypesInt, ByteSizes)
{
    m_option opt = row(&m_option_type_byte_size);
    run_table(opt, {
                       {"2k", 1, "2048"},
                       {"2KiB", 1, "2048"},
                       {"2kib", 1, "2048"},
                       {"3 m", -3},
                       {"0x10M", 1, "16777216"},
                       {"1g", 1, "1073741824"},
                       {"1T", 1, "1099511627776"},
                       {"5b", 1, "5"},
                       {"12", 1, "12"},
                       {"-1", -4},
                       {"9999999999999t", -4},
                       {"8388607t", 1, "9223370937343148032"},
                       {"8388608t", -4},
                       {"99999999999999999999", -4},
                       {"1x", -3},
                       {"1kb", -3},
                       {"", -2},
                   },
              "1");
    m_option limited = row(&m_option_type_byte_size, 0, 1 << 20);
    run_table(limited, {{"1m", 1, "1048576"}, {"1025k", -4}}, "1");

    struct Pretty {
        int64_t v;
        const char *text;
    } pretty_cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {-5, "-5 B"},
        {1024, "1.000 KiB"},
        {1536, "1.500 KiB"},
        {(INT64_C(1) << 20) - 1, "1023.999 KiB"},
        {INT64_C(1) << 20, "1.000 MiB"},
        {INT64_C(3) << 30, "3.000 GiB"},
        {INT64_C(1) << 40, "1.000 TiB"},
    };
    for (const Pretty &p : pretty_cases) {
        EXPECT_EQ(pretty(opt, &p.v), p.text);
        EXPECT_EQ(take(format_file_size(p.v)), p.text);
    }
}

const m_choice_entry yes_no[] = {{"no", 0}, {"yes", 1}, {nullptr, 0}};
const m_choice_entry no_or_number[] = {{"no", -1}, {nullptr, 0}};
const m_choice_entry auto_or_count[] = {{"auto", -1}, {nullptr, 0}};
const m_choice_entry spread[] = {{"a", 1}, {"b", 5}, {"c", 3}, {"alias-c", 3}, {nullptr, 0}};
const m_choice_entry numeric_names[] = {{"", 0}, {"16", 16}, {"off", 2}, {nullptr, 0}};

TEST(OptionTypesInt, Choices)
{
    m_option yn = row(&m_option_type_choice, 0, 0, yes_no);
    run_table(yn, {{"", 1, "yes"}, {"no", 1, "no"}, {"yes", 1, "yes"}, {"2", -3}, {"help", -6}, {"No", -3}}, "no");

    m_option ranged = row(&m_option_type_choice, 0, 100, no_or_number);
    run_table(ranged, {{"50", 1, "50"}, {"no", 1, "no"}, {"-1", -3}, {"101", -3}, {"", -2}, {"0x10", 1, "16"}},
              "no");

    m_option named = row(&m_option_type_choice, 0, 0, spread);
    run_table(named, {{"alias-c", 1, "c"}, {"b", 1, "b"}}, "a");

    // Node forms: numbers as int64, yes/no as flags, other names as strings.
    m_option nums = row(&m_option_type_choice, 0, 0, numeric_names);
    run_table(nums, {{"16", 1, "16"}, {"off", 1, "off"}, {"", 1, ""}});
    void *ctx = ta_new_context(nullptr);
    struct Get {
        const m_option *opt;
        int v;
        qov_format format;
    } gets[] = {{&nums, 16, QOV_FORMAT_INT64}, {&nums, 2, QOV_FORMAT_STRING}, {&nums, 0, QOV_FORMAT_STRING},
                {&yn, 1, QOV_FORMAT_FLAG},     {&ranged, 42, QOV_FORMAT_INT64}};
    for (const Get &g : gets) {
        qov_node n = {};
        int v = g.v;
        EXPECT_EQ(m_option_type_choice.get(g.opt, ctx, &n, &v), 1);
        EXPECT_EQ(n.format, g.format) << g.v;
    }
    qov_node d = {};
    d.format = QOV_FORMAT_DOUBLE;
    int v = 0;
    EXPECT_EQ(m_option_type_choice.set(&yn, &v, &d), -1);
    ta_free(ctx);

    EXPECT_STREQ(m_opt_choice_str(spread, 3), "c");
    EXPECT_STREQ(m_opt_choice_str(spread, 4), "<unknown>");
    EXPECT_STREQ(m_opt_choice_str_def(spread, 4, "none"), "none");
}

TEST(OptionTypesInt, ChoiceCycling)
{
    m_option counted = row(&m_option_type_choice, 0, 8, auto_or_count);
    m_option named = row(&m_option_type_choice, 0, 0, spread);
    struct Step {
        const m_option *opt;
        int from;
        double add;
        bool wrap;
        int to;
    } steps[] = {
        {&counted, 8, 1, false, 8},  {&counted, 8, 1, true, -1},   {&counted, -1, 1, false, 0},
        {&counted, 3, 1, false, 4},  {&counted, 0, -1, false, -1}, {&counted, -1, -1, false, -1},
        {&counted, -1, -1, true, 8}, {&counted, 3, 0.4, true, 3},  {&counted, 6, 5, false, 8},
        {&named, 1, 1, false, 3},    {&named, 3, 1, false, 5},     {&named, 5, 1, false, 5},
        {&named, 5, 1, true, 1},     {&named, 1, -1, true, 5},     {&named, 5, -1, false, 3},
    };
    for (const Step &s : steps) {
        int v = s.from;
        m_option_type_choice.add(s.opt, &v, s.add, s.wrap);
        EXPECT_EQ(v, s.to) << s.from << " + " << s.add << (s.wrap ? " wrapping" : "");
    }
}

const m_choice_entry flag_names[] = {{"a", 1}, {"b", 2}, {"ab", 3}, {"c", 4}, {nullptr, 0}};

TEST(OptionTypesInt, FlagMasks)
{
    m_option opt = row(&m_option_type_flags, 0, 0, flag_names);
    run_table(opt, {
                       {"a+b", 1, "ab"},
                       {"c+a", 1, "a+c"},
                       {"ab+c", 1, "ab+c"},
                       {"", 1, ""},
                       {"a+a", -3},
                       {"a+ab", -3},
                       {"x", -3},
                       {"a+", -3},
                   },
              "c");
    int mask = 8 | 1;
    EXPECT_EQ(print(opt, &mask), "a"); // bits of no entry are dropped

    void *ctx = ta_new_context(nullptr);
    qov_node n = {};
    mask = 7;
    EXPECT_EQ(m_option_type_flags.get(&opt, ctx, &n, &mask), 1);
    ASSERT_EQ(n.format, QOV_FORMAT_NODE_ARRAY);
    ASSERT_EQ(n.u.list->num, 2);
    EXPECT_STREQ(n.u.list->values[0].u.string, "ab");
    EXPECT_STREQ(n.u.list->values[1].u.string, "c");
    node_array_add(&n, QOV_FORMAT_NONE);
    EXPECT_EQ(m_option_type_flags.set(&opt, &mask, &n), -3); // not a string
    ta_free(ctx);
}

int print_calls;
void count_print(qv_log *)
{
    print_calls++;
}

TEST(OptionTypesInt, ValueLessTypes)
{
    m_option dummy = row(&m_option_type_dummy_flag);
    EXPECT_EQ(m_option_parse(nullptr, &dummy, bstr0("x"), bstr0(""), nullptr), 1);
    EXPECT_EQ(m_option_parse(nullptr, &dummy, bstr0("x"), bstr0("1"), nullptr), -5);

    m_option printer = row(&m_option_type_print_fn, 0, 0, (const void *)count_print);
    print_calls = 0;
    EXPECT_EQ(m_option_parse(nullptr, &printer, bstr0("x"), bstr0(""), nullptr), OPT_EXIT);
    EXPECT_EQ(print_calls, 1);
}

TEST(OptionTypesInt, RequiredParams)
{
    struct Case {
        m_option opt;
        int required;
    } cases[] = {
        {row(&m_option_type_choice, 0, 0, yes_no), 0},
        {row(&m_option_type_choice, 0, 0, spread), 1},
        {row(&m_option_type_flag), 0},
        {row(&m_option_type_int), 1},
        {row(&m_option_type_int, 0, 0, nullptr, OPTF_OPTIONAL_PARAM), 0},
        {row(&m_option_type_print_fn), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(m_option_required_params(&c.opt), c.required) << c.opt.type->name;
}

} // namespace
