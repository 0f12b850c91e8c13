// Charset guessing and conversion on text files that the iconv tool encodes
// at test time.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "misc/charset_conv.h"
#include "test/support/process.h"
#include "test/support/strings.h"
#include "test/support/temp_dir.h"

namespace {

using qov_test::B;
using qov_test::S;

const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
const std::string german = "Größe, café, naïve Übergänge.\n";
const std::string japanese = "日本語の字幕、テスト。\n";
const std::string chinese = "中文字幕测试，简体。\n";
const std::string korean = "똠방각하, 한국어 자막.\n"; // "똠" exists only in CP949, not in EUC-KR

class Charsets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        dir = tmp.path;
    }

    // The UTF-8 text as the iconv tool writes it in that charset.
    std::string encode(const std::string &utf8, const std::string &charset)
    {
        std::string in = dir + "/in.txt", out = dir + "/out-" + charset + ".txt";
        std::ofstream(in, std::ios::binary) << utf8;
        auto r = qov_test::run_process({"/usr/bin/iconv", "-f", "UTF-8", "-t", charset, "-o", out, in});
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream f(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    // Converts and frees; the text of the result.
    static std::string convert(const std::string &data, const char *cp, int flags, bool *same = nullptr)
    {
        bstr in = B(data);
        bstr out = qv_iconv_to_utf8(nullptr, in, cp, flags);
        std::string text = S(out);
        if (same)
            *same = out.start == in.start;
        if (out.start != in.start) {
            EXPECT_EQ(out.start[out.len], '\0') << "converted text is not terminated";
            ta_free(out.start);
        }
        return text;
    }

    // The Latin-1 repair of the bytes.
    static std::string repair(const std::string &data)
    {
        bstr in = B(data);
        bstr out = bstr_sanitize_utf8_latin1(nullptr, in);
        std::string text = S(out);
        if (out.start != in.start)
            ta_free(out.start);
        return text;
    }

    qov_test::TempDir tmp{"qov-charset"};
    std::string dir;
};

TEST_F(Charsets, FilesInOtherCharsetsReadBackAsUtf8)
{
    struct Case {
        const std::string &text;
        const char *charset; // as the file is written
        const char *user_cp; // as the user names it
    } cases[] = {
        {russian, "CP1251", "cp1251"},   {german, "ISO-8859-1", "latin1"}, {japanese, "SHIFT_JIS", "shift_jis"},
        {chinese, "GB18030", "gb18030"}, {korean, "CP949", "EUC-KR"},
    };
    for (auto &c : cases) {
        std::string data = encode(c.text, c.charset);
        ASSERT_FALSE(data.empty());
        ASSERT_NE(data, c.text);
        const char *cp = qv_charset_guess(nullptr, nullptr, B(data), c.user_cp, 0);
        EXPECT_STREQ(cp, c.user_cp);
        EXPECT_EQ(convert(data, cp, QV_CONV_REPORT_ERRORS), c.text) << c.charset;
        // Guessing alone cannot tell these charsets.
        EXPECT_STREQ(qv_charset_guess(nullptr, nullptr, B(data), "auto", 0), "UTF-8-BROKEN") << c.charset;
    }
    // A single input byte that becomes two output bytes.
    EXPECT_EQ(convert("\xE9", "latin1", 0), "é");
}

TEST_F(Charsets, ByteOrderMarks)
{
    std::string le = encode("Ünïcode\n", "UTF-16"); // glibc writes a little-endian mark
    ASSERT_EQ(le.substr(0, 2), "\xFF\xFE");
    std::string be = "\xFE\xFF" + encode("Ünïcode\n", "UTF-16BE");
    for (const char *user : {"auto", "cp1251", "utf-8"}) {
        EXPECT_STREQ(qv_charset_guess(nullptr, nullptr, B(le), user, 0), "utf-16le") << user;
        EXPECT_STREQ(qv_charset_guess(nullptr, nullptr, B(be), user, 0), "utf-16be") << user;
    }
    EXPECT_STREQ(qv_charset_guess(nullptr, nullptr, B(le), "+cp1251", 0), "cp1251");
    // The mark stays: it is converted like any other character.
    EXPECT_EQ(convert(le, "utf-16le", 0), "\xEF\xBB\xBFÜnïcode\n");
    EXPECT_EQ(convert(be, "utf-16be", 0), "\xEF\xBB\xBFÜnïcode\n");
    EXPECT_TRUE(qv_charset_is_utf16("UTF-16LE"));
    EXPECT_TRUE(qv_charset_is_utf16("utf16"));
    EXPECT_FALSE(qv_charset_is_utf16("utf-8"));
    EXPECT_FALSE(qv_charset_is_utf16(nullptr));

    std::string utf8_bom = "\xEF\xBB\xBF" + german;
    const char *cp = qv_charset_guess(nullptr, nullptr, B(utf8_bom), "cp1251", 0);
    EXPECT_STREQ(cp, "utf-8");
    bool same = false;
    EXPECT_EQ(convert(utf8_bom, cp, 0, &same), utf8_bom);
    EXPECT_TRUE(same);
}

TEST_F(Charsets, GuessRules)
{
    std::string latin = encode(german, "ISO-8859-1");
    const char *forced = "+cp1251";
    struct Case {
        std::string data;
        const char *user;
        int flags;
        const char *want;
    } cases[] = {
        {latin, "+cp1251", 0, "cp1251"},
        {german, "+koi8-r", 0, "koi8-r"},
        {latin, "auto", 0, "UTF-8-BROKEN"},
        {latin, "AUTO", 0, "UTF-8-BROKEN"},
        {latin, "latin1", 0, "latin1"},
        {german, "latin1", 0, "utf-8"},
        {german, "auto", 0, "utf-8"},
        {"", "latin1", 0, "utf-8"},
        // Cut inside a three-byte character ("字" is E5 AD 97).
        {japanese.substr(0, japanese.find("字") + 2), "auto", 0, "UTF-8-BROKEN"},
        {japanese.substr(0, japanese.find("字") + 2), "auto", QV_CONV_TOLERATE_CUTOFF, "utf-8"},
        {japanese.substr(0, japanese.find("字") + 1), "latin1", QV_CONV_TOLERATE_CUTOFF, "utf-8"},
        // Invalid in the middle is not a cut.
        {"ab\xE5\xAD" "cd", "auto", QV_CONV_TOLERATE_CUTOFF, "UTF-8-BROKEN"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(qv_charset_guess(nullptr, nullptr, B(c.data), c.user, c.flags), c.want) << c.user;
    EXPECT_EQ(qv_charset_guess(nullptr, nullptr, B(latin), forced, 0), forced + 1) << "points into the user's text";
    const char *user = "windows-1252";
    EXPECT_EQ(qv_charset_guess(nullptr, nullptr, B(latin), user, 0), user);
}

TEST_F(Charsets, CutCharacterAtTheEnd)
{
    // Shift_JIS with its last two-byte character cut after the first byte.
    std::string sjis = encode(japanese.substr(0, japanese.size() - 1), "SHIFT_JIS");
    std::string whole_but_last = japanese.substr(0, japanese.size() - 1 - std::string("。").size());
    std::string cut = sjis.substr(0, sjis.size() - 1);
    EXPECT_EQ(convert(cut, "shift_jis", QV_CONV_TOLERATE_CUTOFF), whole_but_last);
    // Without the flag the conversion fails: Latin-1 repair, or the input kept.
    std::string repaired = convert(cut, "shift_jis", 0);
    EXPECT_NE(repaired, whole_but_last);
    EXPECT_EQ(repaired, repair(cut)) << "(repair of this input)";
    bool same = false;
    EXPECT_EQ(convert(cut, "shift_jis", QV_CONV_KEEP_ON_FAILURE, &same), cut);
    EXPECT_TRUE(same);
    // An invalid sequence is no cut, even with the flag.
    std::string broken = sjis.substr(0, 4) + "\x80\x80" + sjis.substr(4);
    EXPECT_EQ(convert(broken, "shift_jis", QV_CONV_TOLERATE_CUTOFF | QV_CONV_KEEP_ON_FAILURE), broken);
}

TEST_F(Charsets, PassThroughAndFallbacks)
{
    std::string latin = encode(german, "ISO-8859-1");
    for (const char *cp : {"ascii", "ASCII", "utf-8", "UTF8", "", static_cast<const char *>(nullptr)}) {
        bool same = false;
        EXPECT_EQ(convert(latin, cp, 0, &same), latin);
        EXPECT_TRUE(same) << (cp ? cp : "(null)");
    }
    // Bytes that are not UTF-8 read as Latin-1.
    EXPECT_EQ(convert(latin, "UTF-8-BROKEN", 0), german);
    EXPECT_EQ(convert(latin, "no-such-charset", 0), german);
    bool same = false;
    EXPECT_EQ(convert(latin, "no-such-charset", QV_CONV_KEEP_ON_FAILURE, &same), latin);
    EXPECT_TRUE(same);
    // Cyrillic CP1251 bytes are no valid Shift_JIS: reported, then repaired.
    std::string cyr = encode(russian, "CP1251");
    EXPECT_EQ(convert(cyr, "shift_jis", QV_CONV_REPORT_ERRORS), repair(cyr));
    EXPECT_TRUE(qv_charset_is_utf8("UTF-8"));
    EXPECT_TRUE(qv_charset_is_utf8("utf8"));
    EXPECT_FALSE(qv_charset_is_utf8("utf-16"));
    EXPECT_FALSE(qv_charset_is_utf8(nullptr));
}

} // namespace
