#include "misc/bstr.h"

#include <gtest/gtest.h>

#include <string>

#include "test/support/strings.h"

#include "common/common.h"

namespace {

using namespace qov_test;



TEST(Bstr, CompareAndSearch)
{
    struct { const char *a, *b; int cmp, casecmp; } cmp_cases[] = {
        {"abc", "abc", 0, 0}, {"abc", "abd", -1, -1}, {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1}, {"", "a", -1, -1}, {"ABC", "abc", -1, 0}, {"\xff", "a", 1, 1},
    };
    for (auto &c : cmp_cases) {
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(bstrcmp(bstr0(c.a), bstr0(c.b))), c.cmp) << c.a << " " << c.b;
        EXPECT_EQ(sign(bstrcasecmp(bstr0(c.a), bstr0(c.b))), c.casecmp) << c.a << " " << c.b;
    }
    EXPECT_EQ(bstrcmp(bstr{nullptr, 0}, bstr0("")), 0);

    struct { const char *hay, *needle; int pos; } find_cases[] = {
        {"", "", -1}, {"a", "", 0}, {"abc", "abcd", -1}, {"abcabc", "ca", 2},
        {"abc", "c", 2}, {"aaab", "aab", 1}, {"", "x", -1},
    };
    for (auto &c : find_cases)
        EXPECT_EQ(bstr_find(bstr0(c.hay), bstr0(c.needle)), c.pos) << c.hay << "/" << c.needle;

    bstr s = bstr0("a,b;c,");
    EXPECT_EQ(bstrchr(s, ','), 1);
    EXPECT_EQ(bstrrchr(s, ','), 5);
    EXPECT_EQ(bstrchr(s, 'x'), -1);
    EXPECT_EQ(bstrchr(bstr{nullptr, 0}, 'a'), -1);
    EXPECT_EQ(bstrcspn(s, ";"), 3);
    EXPECT_EQ(bstrcspn(s, "xyz"), 6);
    EXPECT_EQ(bstrspn(bstr0("aabx"), "ab"), 3);
    // A zero byte in the data is not part of any set.
    EXPECT_EQ(bstrcspn(B(std::string("ab\0c", 4)), "c"), 3);

    EXPECT_TRUE(bstr_case_startswith(bstr0("HeLLo"), bstr0("hel")));
    EXPECT_TRUE(bstr_case_startswith(bstr0("x"), bstr0("")));
    EXPECT_FALSE(bstr_case_startswith(bstr0("he"), bstr0("hel")));
    EXPECT_TRUE(bstr_case_endswith(bstr0("file.MKV"), bstr0(".mkv")));
    EXPECT_FALSE(bstr_case_endswith(bstr0("kv"), bstr0(".mkv")));
    EXPECT_TRUE(bstr_equals0(bstr0("abc"), "abc"));
    EXPECT_TRUE(bstr_endswith0(bstr0("abc"), "bc"));
    EXPECT_FALSE(bstr_endswith0(bstr0("abc"), "Bc"));
}

TEST(Bstr, SliceAndStrip)
{
    struct { int start, end; const char *res; } splice_cases[] = {
        {1, 3, "bc"}, {-2, 6, "ef"}, {2, -1, "cde"}, {4, 2, ""}, {10, 20, ""}, {0, 100, "abcdef"},
        {-100, 2, "ab"},
    };
    for (auto &c : splice_cases)
        EXPECT_EQ(S(bstr_splice(bstr0("abcdef"), c.start, c.end)), c.res) << c.start << "," << c.end;

    EXPECT_EQ(S(bstr_strip(bstr0(" \t\n\v\f\rx y\r\n "))), "x y");
    EXPECT_EQ(S(bstr_lstrip(bstr0("  x "))), "x ");
    EXPECT_EQ(S(bstr_strip_linebreaks(bstr0("a\r\n"))), "a");
    EXPECT_EQ(S(bstr_strip_linebreaks(bstr0("a\n\n"))), "a\n");
    EXPECT_EQ(S(bstr_strip_linebreaks(bstr0("a\r"))), "a\r");
    EXPECT_EQ(S(bstr_get_ext(bstr0("dir.d/file"))), "d/file");
    EXPECT_EQ(bstr_get_ext(bstr0("file")).start, nullptr);
    EXPECT_EQ(S(bstr_strip_ext(bstr0("a.b.c"))), "a.b");
    EXPECT_EQ(S(bstr_strip_ext(bstr0("abc"))), "abc");

    bstr s = bstr0("prefix-body-suffix");
    EXPECT_FALSE(bstr_eatstart0(&s, "Prefix"));
    EXPECT_TRUE(bstr_eatstart0(&s, "prefix-"));
    EXPECT_TRUE(bstr_eatend0(&s, "-suffix"));
    EXPECT_EQ(S(s), "body");

    char text[] = "MiXeD 123 ÄB";
    bstr_lower(bstr0(text));
    EXPECT_STREQ(text, "mixed 123 Äb");
}

TEST(Bstr, Split)
{
    bstr rest;
    EXPECT_EQ(S(bstr_split(bstr0("  a b"), " ", &rest)), "a");
    EXPECT_EQ(S(rest), " b");
    EXPECT_EQ(S(bstr_split(bstr0("   "), " ", &rest)), "");
    EXPECT_EQ(rest.len, 0u);
    EXPECT_EQ(S(bstr_split(bstr0(",;x;y"), ",;", &rest)), "x");
    EXPECT_EQ(S(rest), ";y");

    EXPECT_EQ(S(bstr_splitchar(bstr0("k=v"), &rest, '=')), "k=");
    EXPECT_EQ(S(rest), "v");
    EXPECT_EQ(S(bstr_splitchar(bstr0("kv"), &rest, '=')), "kv");
    EXPECT_EQ(rest.len, 0u);

    bstr left, right;
    EXPECT_TRUE(bstr_split_tok(bstr0("a=b=c"), "=", &left, &right));
    EXPECT_EQ(S(left), "a");
    EXPECT_EQ(S(right), "b=c");
    bstr whole = bstr0("a=b=c");
    EXPECT_FALSE(bstr_split_tok(whole, "x", &left, &right));
    EXPECT_EQ(S(left), "a=b=c");
    EXPECT_EQ(right.len, 0u);
    EXPECT_EQ(right.start, whole.start + whole.len);
    EXPECT_TRUE(bstr_split_tok(bstr0("ab"), "", &left, &right));
    EXPECT_EQ(S(left), "");
    EXPECT_EQ(S(right), "ab");
    EXPECT_TRUE(bstr_split_tok(bstr0("k://v"), "://", &left, &right));
    EXPECT_EQ(S(right), "v");
}

TEST(Bstr, NumberParsing)
{
    bstr rest;
    EXPECT_EQ(bstrtoll(bstr0("  42abc"), &rest, 10), 42);
    EXPECT_EQ(S(rest), "abc");
    EXPECT_EQ(bstrtoll(bstr0("0x1f"), &rest, 0), 31);
    EXPECT_EQ(rest.len, 0u);
    EXPECT_EQ(bstrtoll(bstr0("  xyz"), &rest, 10), 0);
    EXPECT_EQ(S(rest), "xyz");  // nothing consumed: the stripped string
    std::string digits60(60, '9');
    EXPECT_EQ(bstrtoll(B(digits60), &rest, 10), LLONG_MAX);
    EXPECT_EQ(S(rest), std::string(10, '9'));
    // Only the first 50 bytes are ever part of the number.
    std::string long_zeros = std::string(49, '0') + "12";
    EXPECT_EQ(bstrtoll(B(long_zeros), &rest, 10), 1);
    EXPECT_EQ(S(rest), "2");

    EXPECT_DOUBLE_EQ(bstrtod(bstr0(" 1.5e3x"), &rest), 1500.0);
    EXPECT_EQ(S(rest), "x");
    std::string long_double = "1." + std::string(98, '0') + "99";
    EXPECT_DOUBLE_EQ(bstrtod(B(long_double), &rest), 1.0);
    EXPECT_EQ(S(rest), "99");

    int a = 0, b = 0;
    EXPECT_EQ(bstr_sscanf(bstr_splice(bstr0("12:34 and more"), 0, 5), "%d:%d", &a, &b), 2);
    EXPECT_EQ(a * 100 + b, 1234);

    void *ctx = ta_new_context(nullptr);
    bstr out = {nullptr, 0};
    EXPECT_TRUE(bstr_decode_hex(ctx, bstr0("0aFf1"), &out));
    EXPECT_EQ(S(out), "\x0a\xff");
    bstr untouched = out;
    EXPECT_FALSE(bstr_decode_hex(ctx, bstr0("0g"), &out));
    EXPECT_EQ(out.start, untouched.start);
    EXPECT_FALSE(bstr_decode_hex(ctx, bstr0("00"), nullptr));
    ta_free(ctx);
}

TEST(Bstr, AppendGrowth)
{
    void *ctx = ta_new_context(nullptr);
    bstr s = {nullptr, 0};
    bstr_xappend(ctx, &s, bstr0(""));
    EXPECT_EQ(s.start, nullptr);  // an empty append changes nothing
    bstr_xappend(ctx, &s, bstr0("x"));
    EXPECT_EQ(ta_get_size(s.start), 2u);
    EXPECT_EQ(s.start[1], 0);

    bstr g = {(unsigned char *)ta_alloc_size(ctx, 100), 99};
    memset(g.start, 'a', 99);
    bstr_xappend(ctx, &g, bstr0("b"));
    EXPECT_EQ(ta_get_size(g.start), 200u);
    EXPECT_EQ(g.len, 100u);
    EXPECT_EQ(g.start[99], 'b');
    EXPECT_EQ(g.start[100], 0);

    bstr f = {nullptr, 0};
    EXPECT_EQ(bstr_xappend_asprintf(ctx, &f, "%d-%s", 12, "ab"), 5);
    EXPECT_EQ(bstr_xappend_asprintf(ctx, &f, "%s", "0123456789"), 10);
    EXPECT_STREQ((char *)f.start, "12-ab0123456789");
    EXPECT_EQ(f.len, 15u);
    // Fits into the free space: no reallocation.
    bstr h = {(unsigned char *)ta_alloc_size(ctx, 64), 0};
    unsigned char *before = h.start;
    EXPECT_EQ(bstr_xappend_asprintf(ctx, &h, "%s", "short"), 5);
    EXPECT_EQ(h.start, before);
    EXPECT_STREQ((char *)h.start, "short");

    EXPECT_STREQ(bstrto0(ctx, bstr{nullptr, 0}), "");
    EXPECT_STREQ(bstrto0(ctx, bstr_splice(bstr0("abcdef"), 1, 3)), "bc");
    ta_free(ctx);
}

void append_to_broken_string()
{
    bstr s = {(unsigned char *)ta_alloc_size(nullptr, 4), 8};
    bstr_xappend(nullptr, &s, bstr0("x"));
}

TEST(BstrDeathTest, LengthBeyondCapacityStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(append_to_broken_string(),
        "misc/bstr.cc:[0-9]+: resize_append: Assertion `s->len <= size' failed.");
}

// Every code point round-trips through the encoder and the decoder, except
// the surrogates, which the decoder refuses.
TEST(BstrUtf8, EveryCodePointDecodes)
{
    void *ctx = ta_new_context(nullptr);
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
        bstr enc = {(unsigned char *)ta_alloc_size(ctx, 8), 0};
        qv_append_utf8_bstr(ctx, &enc, cp);
        size_t want_len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        ASSERT_EQ(enc.len, want_len) << std::hex << cp;
        bstr rest;
        int got = bstr_decode_utf8(enc, &rest);
        bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        ASSERT_EQ(got, surrogate ? -1 : (int)cp) << std::hex << cp;
        if (!surrogate) {
            ASSERT_EQ(rest.len, 0u);
            ASSERT_EQ(bstr_validate_utf8(enc), 0);
            ASSERT_EQ(bstr_split_utf8(enc, &rest).len, want_len);
        }
        ta_free(enc.start);
    }
    ta_free(ctx);
}

TEST(BstrUtf8, RejectsAndCutOffs)
{
    struct { std::string bytes; int decode; int validate; } cases[] = {
        {"\xc0\x80", -1, -8},                  // overlong NUL
        {"\xc1\xbf", -1, -8},                  // overlong 0x7F
        {"\xe0\x9f\xbf", -1, -8},              // overlong 0x7FF
        {"\xf0\x8f\xbf\xbf", -1, -8},          // overlong 0xFFFF
        {"\xed\xa0\x80", -1, -8},              // surrogate
        {"\xf4\x90\x80\x80", -1, -8},          // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", -1, -8},      // 5-byte form
        {"\x80", -1, -8},                      // lone continuation
        {"\xf0\x9f\x98\x80", 0x1F600, 0},
        {"\xc3\xa9", 0xE9, 0},
        {"abc\xe2\x82", 'a', -1},
        {"abc\xe2", 'a', -2},
        {"abc\xf0", 'a', -3},
        {"abc\xe2x", 'a', -8},
        {"\xe2\x82", -1, -1},
        {"", -1, 0},
    };
    for (auto &c : cases) {
        bstr rest = bstr0("unchanged");
        EXPECT_EQ(bstr_decode_utf8(B(c.bytes), &rest), c.decode) << c.bytes;
        if (c.decode < 0) {
            EXPECT_EQ(S(rest), "unchanged");
        }
        EXPECT_EQ(bstr_validate_utf8(B(c.bytes)), c.validate) << c.bytes;
    }
    EXPECT_EQ(bstr_parse_utf8_code_length(0x7F), 1);
    EXPECT_EQ(bstr_parse_utf8_code_length(0xBF), -1);
    EXPECT_EQ(bstr_parse_utf8_code_length(0xDF), 2);
    EXPECT_EQ(bstr_parse_utf8_code_length(0xEF), 3);
    EXPECT_EQ(bstr_parse_utf8_code_length(0xF7), 4);
    EXPECT_EQ(bstr_parse_utf8_code_length(0xF8), -1);
    bstr rest = bstr0("kept");
    EXPECT_EQ(bstr_split_utf8(bstr0("\xff"), &rest).start, nullptr);
    EXPECT_EQ(S(rest), "kept");
}

TEST(BstrUtf8, Latin1Repair)
{
    void *ctx = ta_new_context(nullptr);
    bstr valid = bstr0("caf\xc3\xa9 ok");
    EXPECT_EQ(bstr_sanitize_utf8_latin1(ctx, valid).start, valid.start);
    struct { std::string in, out; } cases[] = {
        {"caf\xe9", "caf\xc3\xa9"},
        {"\xff", "\xc3\xbf"},
        {"a\x80" "b\xc3\xa9" "c\xe2\x82", "a\xc2\x80" "b\xc3\xa9" "c\xc3\xa2\xc2\x82"},
        {"\xc0\x80", "\xc3\x80\xc2\x80"},
    };
    for (auto &c : cases) {
        bstr r = bstr_sanitize_utf8_latin1(ctx, B(c.in));
        EXPECT_EQ(S(r), c.out);
        EXPECT_EQ(bstr_validate_utf8(r), 0);
    }
    ta_free(ctx);
}

}  // namespace
