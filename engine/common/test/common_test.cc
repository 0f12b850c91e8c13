#include "common/common.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "test/support/strings.h"

namespace {

using namespace qov_test;



TEST(CommonFormat, Time)
{
    struct { const char *fmt; double t; const char *res; } cases[] = {
        {"%H:%M:%S", 3661.9996, "01:01:02"},
        {"%H:%M:%S.%T", 59.9996, "00:01:00.000"},
        {"%H:%M:%S.%T", -61.5, "-00:01:01.500"},
        {"%h", 100000, "27"},
        {"%m", 3600, "60"},
        {"%s|%S|%M", 3725.25, "3725|05|02"},
        {"%T", 2.0625, "062"},  // 62.5 ms: ties to even
        {"%T", 2.1875, "188"},
        {"%f", -1.25, "1.250000"},
        {"a%%b", 0, "a%b"},
        {"%H", QV_NOPTS_VALUE, "unknown"},
        {"100%", 1, "<null>"},
        {"%q", 1, "<null>"},
    };
    for (auto &c : cases)
        EXPECT_EQ(take(qv_format_time_fmt(c.fmt, c.t)), c.res) << c.fmt << " " << c.t;
    EXPECT_EQ(take(qv_format_time(3661.9996, false)), "01:01:02");
    EXPECT_EQ(take(qv_format_time(59.9996, true)), "00:01:00.000");
}

TEST(CommonFormat, Double)
{
    struct { double v; int prec; bool plus, percent, trim; const char *res; } cases[] = {
        {1.5, 4, false, true, true, "1.5%"},
        {2.0, 2, false, false, true, "2"},
        {0.25, 2, true, false, false, "+0.25"},
        {100, 0, false, false, true, "100"},
        {-0.5, 3, false, false, false, "-0.500"},
        {10.10, 2, true, true, true, "+10.1%"},
    };
    void *ctx = ta_new_context(nullptr);
    for (auto &c : cases)
        EXPECT_STREQ(qv_format_double(ctx, c.v, c.prec, c.plus, c.percent, c.trim), c.res);
    ta_free(ctx);
}

TEST(CommonFormat, Buffers)
{
    char buf[16] = "ab";
    EXPECT_EQ(qv_snprintf_cat(buf, sizeof(buf), "%d", 123), 3);
    EXPECT_STREQ(buf, "ab123");
    qv_snprintf_cat(buf, sizeof(buf), "%s", "0123456789abcdef");
    EXPECT_STREQ(buf, "ab1230123456789");
    EXPECT_STREQ(qv_tprintf_buf(buf, 4, "%s", "truncated"), "tru");

    EXPECT_STREQ(qv_tag_str_buf(buf, sizeof(buf), 'a' | 'v' << 8 | 'c' << 16 | (uint32_t)'1' << 24),
                 "avc1");
    EXPECT_STREQ(qv_tag_str_buf(buf, sizeof(buf), 'a' | 0xFFu << 24), "a[0][0][255]");
    EXPECT_STREQ(qv_tag_str_buf(buf, sizeof(buf), ' ' | '_' << 8 | '.' << 16), " _[46][0]");
    char small[5];
    EXPECT_STREQ(qv_tag_str_buf(small, sizeof(small), 0), "[0][");  // cut to the buffer
    char untouched[2] = "x";
    EXPECT_EQ(qv_tag_str_buf(untouched, 0, 0), untouched);
    EXPECT_STREQ(untouched, "x");

    char err[80] = {0};
    EXPECT_STREQ(qv_strerror_buf(err, sizeof(err), ENOENT), "No such file or directory");
    EXPECT_STREQ(qv_strerror_buf(err, sizeof(err), ETIMEDOUT), "Connection timed out");
}

TEST(CommonRect, Operations)
{
    qv_rect a = {0, 0, 10, 10};
    qv_rect parts[4];
    qv_rect cut = {2, 2, 8, 8};
    ASSERT_EQ(qv_rect_subtract(&a, &cut, parts), 4);
    qv_rect want[4] = {{0, 0, 10, 2}, {0, 2, 2, 8}, {8, 2, 10, 8}, {0, 8, 10, 10}};
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(qv_rect_equals(&parts[i], &want[i])) << i;
    qv_rect outside = {20, 20, 30, 30};
    EXPECT_EQ(qv_rect_subtract(&a, &outside, parts), 0);
    qv_rect corner = {-5, -5, 5, 5};
    ASSERT_EQ(qv_rect_subtract(&a, &corner, parts), 2);
    qv_rect right = {5, 0, 10, 5}, bottom = {0, 5, 10, 10};
    EXPECT_TRUE(qv_rect_equals(&parts[0], &right));
    EXPECT_TRUE(qv_rect_equals(&parts[1], &bottom));

    struct { qv_rect in; int rot; qv_rect out; } rotations[] = {
        {{10, 20, 30, 40}, 180, {70, 60, 90, 80}},
        {{10, 20, 30, 40}, 90, {60, 10, 80, 30}},
        {{10, 20, 30, 40}, 270, {20, 70, 40, 90}},
        {{10, 20, 30, 40}, 360, {10, 20, 30, 40}},
        {{10, 20, 30, 40}, 450, {60, 10, 80, 30}},
    };
    for (auto &r : rotations) {
        qv_rect rc = r.in;
        qv_rect_rotate(&rc, 100, 100, r.rot);
        EXPECT_TRUE(qv_rect_equals(&rc, &r.out))
            << r.rot << ": " << rc.x0 << "," << rc.y0 << "," << rc.x1 << "," << rc.y1;
    }

    qv_rect u = {0, 0, 5, 5}, v = {3, -2, 8, 4};
    qv_rect_union(&u, &v);
    qv_rect uw = {0, -2, 8, 5};
    EXPECT_TRUE(qv_rect_equals(&u, &uw));
    qv_rect i1 = {0, 0, 5, 5}, i2 = {3, 3, 9, 9};
    EXPECT_TRUE(qv_rect_intersection(&i1, &i2));
    qv_rect iw = {3, 3, 5, 5};
    EXPECT_TRUE(qv_rect_equals(&i1, &iw));
    qv_rect i3 = {5, 0, 9, 9};
    EXPECT_FALSE(qv_rect_intersection(&i1, &i3));
    qv_rect c = {0, 0, 2, 2};
    EXPECT_TRUE(qv_rect_contains(&c, 0, 1));
    EXPECT_FALSE(qv_rect_contains(&c, 2, 1));
    EXPECT_FALSE(qv_rect_contains(&c, 1, -1));
}

TEST(CommonStrings, Utf8EncodingBeyondUnicode)
{
    struct { uint32_t cp; const char *bytes; } cases[] = {
        {0x41, "A"}, {0xE9, "\xc3\xa9"}, {0x20AC, "\xe2\x82\xac"},
        {0x1F600, "\xf0\x9f\x98\x80"}, {0xD800, "\xed\xa0\x80"},
        {0x110000, "\xf4\x90\x80\x80"}, {0x200000, "\xf8\x88\x80\x80\x80"},
        {0x7FFFFFFF, "\xfd\xbf\xbf\xbf\xbf\xbf"}, {0x80000000, "\xfe\x82\x80\x80\x80\x80\x80"},
    };
    void *ctx = ta_new_context(nullptr);
    for (auto &c : cases) {
        bstr b = {nullptr, 0};
        qv_append_utf8_bstr(ctx, &b, c.cp);
        EXPECT_EQ(S(b), c.bytes) << std::hex << c.cp;
    }
    ta_free(ctx);
}

TEST(CommonStrings, EscapeDecoding)
{
    struct { const char *src; bool ok; const char *dst; const char *rest; } cases[] = {
        {"a\\u00e9b\"rest", true, "a\xc3\xa9" "b", "\"rest"},
        {"\\ud83d\\ude00", true, "\xf0\x9f\x98\x80", ""},
        {"\\ud83d", false, nullptr, nullptr},
        {"\\ud83d\\u0041", false, nullptr, nullptr},
        {"\\udc00", true, "\xed\xb0\x80", ""},
        {"\\q", false, nullptr, nullptr},
        {"x\\", false, nullptr, nullptr},
        {"\\x41\\x4", false, nullptr, nullptr},
        {"\\x4g", false, nullptr, nullptr},
        {"\\x41\\t\\n\\\\\\/\\'\\\"\\b\\e\\f\\r", true, "A\t\n\\/'\"\b\x1b\f\r", ""},
        {"\\u12", false, nullptr, nullptr},
        {"plain", true, "plain", ""},
    };
    for (auto &c : cases) {
        void *ctx = ta_new_context(nullptr);
        bstr src = bstr0(c.src);
        bstr dst = {nullptr, 0};
        bool ok = qv_append_escaped_string(ctx, &dst, &src);
        EXPECT_EQ(ok, c.ok) << c.src;
        if (c.ok) {
            EXPECT_EQ(S(dst), c.dst) << c.src;
            EXPECT_EQ(S(src), c.rest) << c.src;
        } else {
            EXPECT_EQ(src.start, (unsigned char *)c.src) << "source moved on failure: " << c.src;
        }
        ta_free(ctx);
    }
}

TEST(CommonStrings, EscapeDecodingOwnership)
{
    void *ctx = ta_new_context(nullptr);
    const char *text = "no escapes\"tail";
    // The no-copy form hands back a view into the source...
    bstr src = bstr0(text), dst = {nullptr, 0};
    ASSERT_TRUE(qv_append_escaped_string_noalloc(ctx, &dst, &src));
    EXPECT_EQ((const char *)dst.start, text);
    EXPECT_EQ(S(dst), "no escapes");
    // ...the owning form always a block under the parent.
    src = bstr0(text);
    dst = {nullptr, 0};
    ASSERT_TRUE(qv_append_escaped_string(ctx, &dst, &src));
    EXPECT_NE((const char *)dst.start, text);
    EXPECT_EQ(ta_get_size(dst.start), dst.len + 1);
    EXPECT_EQ(S(dst), "no escapes");
    src = bstr0("\"");
    dst = {nullptr, 0};
    ASSERT_TRUE(qv_append_escaped_string(ctx, &dst, &src));
    ASSERT_NE(dst.start, nullptr);
    EXPECT_EQ(dst.len, 0u);
    // Appending to an existing destination keeps what it held.
    bstr acc = {nullptr, 0};
    bstr_xappend0(ctx, &acc, "pre-");
    src = bstr0("x\\ty");
    ASSERT_TRUE(qv_append_escaped_string(ctx, &acc, &src));
    EXPECT_EQ(S(acc), "pre-x\ty");
    ta_free(ctx);
}

TEST(CommonStrings, DupStrArray)
{
    void *ctx = ta_new_context(nullptr);
    EXPECT_EQ(qv_dup_str_array(ctx, nullptr), nullptr);
    char *empty[] = {nullptr};
    EXPECT_EQ(qv_dup_str_array(ctx, empty), nullptr);
    char a[] = "a", b[] = "bc";
    char *list[] = {a, b, nullptr};
    char **copy = qv_dup_str_array(ctx, list);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy[0], "a");
    EXPECT_STREQ(copy[1], "bc");
    EXPECT_EQ(copy[2], nullptr);
    EXPECT_NE(copy[0], a);
    ta_free(ctx);
}

TEST(CommonIntegers, Log2PowersLcm)
{
    struct { uint32_t v; unsigned log2; uint32_t pow2; } cases[] = {
        {0, 0, 1}, {1, 0, 1}, {2, 1, 2}, {3, 1, 4}, {64, 6, 64}, {65, 6, 128},
        {0x80000000u, 31, 0x80000000u}, {0x80000001u, 31, 0}, {0xFFFFFFFFu, 31, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qv_log2(c.v), c.log2) << c.v;
        EXPECT_EQ(qv_round_next_power_of_2(c.v), c.pow2) << c.v;
    }
    EXPECT_EQ(qv_lcm(4, 6), 12);
    EXPECT_EQ(qv_lcm(7, 7), 7);
    EXPECT_EQ(qv_lcm(1, 30000), 30000);
}

TEST(CommonDeathTest, ProgrammingErrorsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qv_lcm(0, 3), "Assertion `x && y' failed.");
    char full[4] = {'a', 'b', 'c', 'd'};  // no terminator inside the buffer
    EXPECT_DEATH(qv_snprintf_cat(full, sizeof(full), "x"), "Assertion `!size \\|\\| len < size' failed.");
}

}  // namespace
