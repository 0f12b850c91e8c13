// Floating-point, aspect, time, relative time and cycle-direction option types.
#include <float.h>
#include <math.h>

#include "common/common.h"
#include "options/test/option_row.h"
#include "options/test/option_values.h"

using namespace optest;

namespace {

const qov_test::OptionRow row;

double parsed_double(const m_option &opt, const char *text)
{
    double v = -12345;
    EXPECT_EQ(m_option_parse(nullptr, &opt, bstr0("opt"), bstr0(text), &v), 1) << text;
    return v;
}

TEST(OptionTypesFloat, Doubles)
{
    m_option plain = row(&m_option_type_double);
    // "%f" printing keeps six decimals, so ratios do not print back exactly.
    run_table(plain, {
                         {"16:9", 1, "1.777778", false},
                         {"4/3", 1, "1.333333", false},
                         {"1.5", 1, "1.500000"},
                         {"-2e3", 1, "-2000.000000"},
                         {"1/0", -4},
                         {"inf", -4},
                         {"nan", -4},
                         {"default", -3},
                         {"1.5x", -3},
                         {"abc", -3},
                         {"", -2},
                     },
              "7");
    EXPECT_DOUBLE_EQ(parsed_double(plain, "16:9"), 16.0 / 9);
    EXPECT_DOUBLE_EQ(parsed_double(plain, "4/3"), 4.0 / 3);

    m_option upward = row(&m_option_type_double, 0, INFINITY);
    run_table(upward, {{"inf", 1, "inf"}, {"1/0", 1, "inf"}, {"nan", -4}, {"-1", -4}, {"0", 1, "0.000000"}}, "7");

    m_option with_default = row(&m_option_type_double, 0, 10, nullptr, OPTF_DEFAULT_NAN);
    run_table(with_default, {{"default", 1, "default"}, {"11", -4}, {"2.5", 1, "2.500000"}}, "7");
    EXPECT_TRUE(isnan(parsed_double(with_default, "default")));

    double v = 1.5;
    EXPECT_EQ(pretty(plain, &v), "1.5");
    v = 2;
    EXPECT_EQ(pretty(plain, &v), "2");
    v = 1.5;
    m_option fixed = row(&m_option_type_double, 0, 0, nullptr, OPTF_FIXED_LEN_PRINT);
    EXPECT_EQ(pretty(fixed, &v), "1.5000");
    v = NAN;
    EXPECT_EQ(pretty(with_default, &v), "default");
}

TEST(OptionTypesFloat, AspectAndFloat)
{
    m_option aspect = row(&m_option_type_aspect, 0.1, 10);
    run_table(aspect, {{"no", 1, "-2.000000", false}, {"16:9", 1, "1.777778", false}, {"0", -4}}, "2");
    EXPECT_EQ(parsed_double(aspect, "no"), -2);

    m_option flt = row(&m_option_type_float);
    run_table(flt, {{"1.5", 1, "1.500000"}, {"3.4e38", 1, nullptr, false}, {"1e39", -4}, {"-1e39", -4}}, "7");

    // A Float row that stores "default" as not-a-number reads back what it prints.
    m_option flt_default = row(&m_option_type_float, 0, 5, nullptr, OPTF_DEFAULT_NAN);
    run_table(flt_default, {{"default", 1, "default"}, {"6", -4}}, "1");

    float f = 3e38f;
    m_option_type_float.add(&flt, &f, 1e38, false);
    EXPECT_EQ(f, FLT_MAX);
    m_option_type_float.multiply(&flt, &f, -10);
    EXPECT_EQ(f, -FLT_MAX);

    qov_node n = {};
    n.format = QOV_FORMAT_DOUBLE;
    n.u.double_ = 1e39;
    EXPECT_EQ(m_option_type_float.set(&flt, &f, &n), -4);
    float a = NAN, b = NAN;
    EXPECT_TRUE(m_option_type_float.equal(&flt, &a, &b));
}

TEST(OptionTypesFloat, DoubleStepScaleAndNodes)
{
    m_option ranged = row(&m_option_type_double, 0, 10);
    m_option plain = row(&m_option_type_double);
    struct Step {
        const m_option *opt;
        double from, add;
        bool wrap;
        double to;
    } steps[] = {
        {&ranged, 9, 3, false, 10}, {&ranged, 9, 3, true, 0},  {&ranged, 1, -3, false, 0},
        {&ranged, 1, -3, true, 10}, {&plain, 1, 2.5, false, 3.5},
    };
    for (const Step &s : steps) {
        double v = s.from;
        m_option_type_double.add(s.opt, &v, s.add, s.wrap);
        EXPECT_EQ(v, s.to) << s.from << " + " << s.add;
    }
    double v = 4;
    m_option_type_double.multiply(&ranged, &v, 3);
    EXPECT_EQ(v, 10);
    v = 1e308;
    m_option_type_double.multiply(&plain, &v, 10); // infinite: becomes min
    EXPECT_EQ(v, 0);

    qov_node n = {};
    n.format = QOV_FORMAT_INT64;
    n.u.int64 = 5;
    EXPECT_EQ(m_option_type_double.set(&ranged, &v, &n), 1);
    EXPECT_EQ(v, 5);
    n.u.int64 = 11;
    EXPECT_EQ(m_option_type_double.set(&ranged, &v, &n), -4);
    n.format = QOV_FORMAT_STRING;
    n.u.string = (char *)"1";
    EXPECT_EQ(m_option_type_double.set(&ranged, &v, &n), -1);
    double x = NAN, y = NAN;
    EXPECT_TRUE(m_option_type_double.equal(&plain, &x, &y));
}

TEST(OptionTypesFloat, Times)
{
    m_option time = row(&m_option_type_time);
    run_table(time, {
                        {"1:02:03.5", 1, "3723.500000"},
                        {"90", 1, "90.000000"},
                        {"10:05", 1, "605.000000"},
                        {"-1:30", 1, "-90.000000"},
                        {"+5", 1, "5.000000"},
                        {"1e-3", 1, "0.001000"},
                        {"1:60", -3},
                        {"1:60:00", -3},
                        {"1-2", -3},
                        {"1:2:3:4", -3},
                        {"1:30:", -3},
                        {"inf", -3},
                        {"no", -3},
                        {"", -2},
                    },
              "7");
    EXPECT_EQ(parsed_double(time, "1:02:03.5"), 3723.5);
    EXPECT_EQ(parsed_double(time, "-1:30"), -90);

    m_option allow_no = row(&m_option_type_time, 0, 0, nullptr, OPTF_ALLOW_NO);
    run_table(allow_no, {{"no", 1, "no"}, {"1", 1, "1.000000"}}, "7");
    EXPECT_EQ(parsed_double(allow_no, "no"), QV_NOPTS_VALUE);

    double v = 3661.9996;
    EXPECT_EQ(pretty(time, &v), "01:01:02");
    v = QV_NOPTS_VALUE;
    EXPECT_EQ(pretty(allow_no, &v), "no");

    qov_node n = {};
    n.format = QOV_FORMAT_STRING;
    n.u.string = (char *)"later";
    EXPECT_EQ(m_option_type_time.set(&allow_no, &v, &n), -1);
    EXPECT_EQ(m_option_type_time.set(&time, &v, &n), -1);
    n.u.string = (char *)"no";
    EXPECT_EQ(m_option_type_time.set(&allow_no, &v, &n), 1);
    EXPECT_EQ(v, QV_NOPTS_VALUE);
}

TEST(OptionTypesFloat, RelativeTimes)
{
    m_option opt = row(&m_option_type_rel_time);
    run_table(opt, {
                       {"+10", 1, "+10"},
                       {"-10", 1, "-10"},
                       {"10", 1, "10"},
                       {"1:30", 1, "90"},
                       {"50%", 1, "50%"},
                       {"0%", 1, "0%"},
                       {"150%", -3},
                       {"abc%", -3},
                       {"#1", 1, "#1"},
                       {"#12", 1, "#12"},
                       {"#0", -3},
                       {"#1x", -3},
                       {"none", 1, "none"},
                       {"", -2},
                   },
              "5");
    m_time_position t;
    ASSERT_EQ(m_option_parse(nullptr, &opt, bstr0("opt"), bstr0("#1"), &t), 1);
    EXPECT_EQ(t.type, TIMEPOS_CHAPTER);
    EXPECT_EQ(t.pos, 0);
    ASSERT_EQ(m_option_parse(nullptr, &opt, bstr0("opt"), bstr0("-10"), &t), 1);
    EXPECT_EQ(t.type, TIMEPOS_RELATIVE);
    EXPECT_EQ(t.pos, -10);
}

TEST(OptionTypesFloat, CycleDirection)
{
    m_option opt = row(&m_option_type_cycle_dir);
    run_table(opt, {{"up", 1, "1.000000"}, {"down", 1, "-1.000000"}, {"0.5", 1, "0.500000"}, {"Up", -3}}, "up");
}

} // namespace
