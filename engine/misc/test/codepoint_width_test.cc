#include "misc/codepoint_width.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum { ZERO = 0, NARROW = 1, WIDE = 2, AMBIGUOUS = 3 };
enum { OTHER = 0, CONTROL = 1, EXTEND = 2, RI = 3, PREPEND = 4, L = 5, V = 6, T = 7, LV = 8,
       LVT = 9, LINKER = 10, CONSONANT = 11, PICTO = 12, ZWJ = 13 };

TEST(CodepointWidth, TellingRows)
{
    struct { uint32_t cp; int width, cluster; } rows[] = {
        {0x0041, NARROW, OTHER}, {0x0300, ZERO, EXTEND}, {0x0903, NARROW, EXTEND},
        {0x094D, ZERO, LINKER}, {0x0915, NARROW, CONSONANT}, {0x00A9, NARROW, PICTO},
        {0x00E9, AMBIGUOUS, OTHER}, {0x2500, NARROW, OTHER}, {0x1100, WIDE, L},
        {0xAC00, WIDE, LV}, {0xAC01, WIDE, LVT}, {0x200B, ZERO, EXTEND}, {0x200D, ZERO, ZWJ},
        {0xFE0F, ZERO, EXTEND}, {0x1F1E6, NARROW, RI}, {0x1F3FB, WIDE, EXTEND},
        {0x1F600, WIDE, PICTO}, {0x4E00, WIDE, OTHER}, {0x007F, NARROW, CONTROL},
        {0x0080, NARROW, CONTROL},
        // Soft hyphen: a control, narrow; other format characters never break.
        {0x00AD, NARROW, CONTROL}, {0x0600, ZERO, PREPEND}, {0xFEFF, ZERO, EXTEND},
        {0x000A, NARROW, CONTROL}, {0x1160, NARROW, V}, {0x11A8, NARROW, T},
        {0x2592, NARROW, OTHER}, {0x2460, AMBIGUOUS, OTHER}, {0x2596, NARROW, OTHER},
        // Unassigned code points in the wide planes are wide.
        {0x2FFFD, WIDE, OTHER}, {0x3FFFD, WIDE, OTHER}, {0x4FFFD, NARROW, OTHER},
        {0x10FFFF, NARROW, OTHER},
    };
    for (auto &r : rows) {
        uint8_t props = qv_codepoint_props(r.cp);
        EXPECT_EQ(props >> 6, r.width) << std::hex << "U+" << r.cp;
        EXPECT_EQ(props & 15, r.cluster) << std::hex << "U+" << r.cp;
        EXPECT_EQ(props & 0x30, 0) << std::hex << "U+" << r.cp;
    }
}

std::string u8(std::initializer_list<uint32_t> cps)
{
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s += (char)c;
        } else if (c < 0x800) {
            s += (char)(0xC0 | c >> 6);
            s += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += (char)(0xE0 | c >> 12);
            s += (char)(0x80 | ((c >> 6) & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        } else {
            s += (char)(0xF0 | c >> 18);
            s += (char)(0x80 | ((c >> 12) & 0x3F));
            s += (char)(0x80 | ((c >> 6) & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        }
    }
    return s;
}

struct Measure {
    int width;
    long cut;  // byte offset of the cut position, -1 when not written
};

Measure measure(const std::string &text, int max_width = 1000)
{
    const unsigned char *cut = nullptr;
    bstr s = bstr_from(text.data(), text.size());
    int w = term_disp_width(s, max_width, &cut);
    return {w, cut ? (long)(cut - s.start) : -1};
}

TEST(CodepointWidth, TextWidths)
{
    struct { std::string text; int width; } cases[] = {
        {"abc", 3},
        {"", 0},
        {"\x1b[31mab", 2},
        {"\x1b[", 0},
        {"a\tb", 9},
        {"abc\t", 8},
        {"abc\rd", 1},
        {"a\x01\x1f" "b", 2},
        {u8({0x4E00, 0x4E01}), 4},
        {u8({'e', 0x0301}), 1},
        {u8({0x00E9}), 1},
        {u8({0x1F600}), 2},
        {u8({0x1F44D, 0x1F3FB}), 2},
        {u8({0x1F468, 0x200D, 0x1F469}), 2},
        {u8({0x1F1E9, 0x1F1EA}), 2},
        {u8({0x1F1E9, 0x1F1EA, 0x1F1EB}), 3},
        {u8({0x1F1E9, 0x1F1EA, 0x1F1EB, 0x1F1EC}), 4},
        {u8({0x2764, 0xFE0F}), 2},
        {u8({'a', 0xFE0F}), 3},
        {u8({0x1100, 0x1161, 0x11A8}), 2},
        {u8({0x0915, 0x094D, 0x0937}), 2},  // conjunct: one cluster of 1 + 0 + 1
        {u8({0x0600, 0x0661}), 1},          // prepended mark joins what follows
        {u8({0x007F, 0x0301}), 1},          // after a control every class breaks
        {"ab\xff", 0},
        {"\x1b[1m\xff", 0},
        {u8({0x4E00}) + "\xe4\xb8", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(measure(c.text).width, c.width) << c.text;
}

TEST(CodepointWidth, CutPositions)
{
    struct { std::string text; int max; int width; long cut; } cases[] = {
        {"abc", 10, 3, -1},
        {"abc", 2, 2, 2},    // reached exactly with text left: behind 'b'
        {"abc", 3, 3, -1},   // reached exactly at the end: not written
        {u8({0x4E00, 0x4E01}), 3, 2, 3},
        {u8({0x4E00, 0x4E01}), 1, 0, 0},
        {"a\tb", 5, 1, 1},
        {"\x1b[31mabc", 1, 1, 6},
        {u8({'a', 0x1F468, 0x200D, 0x1F469, 'b'}), 2, 1, 1},
        {u8({'a', 0x1F468, 0x200D, 0x1F469, 'b'}), 3, 3, 12},
        {u8({0x0915, 0x094D, 0x0937, 'x'}), 1, 0, 0},  // the conjunct is not split
    };
    for (auto &c : cases) {
        Measure m = measure(c.text, c.max);
        EXPECT_EQ(m.width, c.width) << c.text << " max " << c.max;
        EXPECT_EQ(m.cut, c.cut) << c.text << " max " << c.max;
    }
    // A null cut pointer is allowed.
    EXPECT_EQ(term_disp_width(bstr0("abcdef"), 2, nullptr), 2);
}

}  // namespace
