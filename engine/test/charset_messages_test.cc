// What the charset guess reports at the verbose level, and the conversion
// failures reported when the caller asks for it.
#include <gtest/gtest.h>

#include <string>

#include "misc/charset_conv.h"
#include "test/support/log_capture.h"
#include "test/support/strings.h"

namespace {

using qov_test::B;

const std::string utf8 = "Gr\xc3\xb6\xc3\x9f" "e\n";
const std::string latin1 = "Gr\xf6\xdf" "e\n";

TEST(CharsetMessages, GuessReportsHowTheCharsetWasChosen)
{
    struct Case {
        std::string data;
        const char *user;
        const char *want;
        const char *log;
    } cases[] = {
        {latin1, "+cp1251", "cp1251", "v: Forcing charset 'cp1251'.\n"},
        {"\xEF\xBB\xBF" + latin1, "latin1", "utf-8",
         "v: Data has a BOM, assuming utf-8 as charset.\nv: Using charset 'utf-8'.\n"},
        {"\xFF\xFE" "a", "auto", "utf-16le",
         "v: Data has a BOM, assuming utf-16le as charset.\nv: Using charset 'utf-16le'.\n"},
        {"\xFE\xFF" "a", "auto", "utf-16be",
         "v: Data has a BOM, assuming utf-16be as charset.\nv: Using charset 'utf-16be'.\n"},
        {utf8, "latin1", "utf-8",
         "v: Data looks like UTF-8, ignoring user-provided charset.\nv: Using charset 'utf-8'.\n"},
        {utf8, "auto", "utf-8", "v: Using charset 'utf-8'.\n"},
        // Only the exact "auto" is no choice of the user's; the guess itself ignores case.
        {utf8, "AUTO", "utf-8",
         "v: Data looks like UTF-8, ignoring user-provided charset.\nv: Using charset 'utf-8'.\n"},
        {latin1, "Auto", "UTF-8-BROKEN", "v: Charset auto-detection failed.\nv: Using charset 'UTF-8-BROKEN'.\n"},
        {utf8, "UTF-8", "utf-8", "v: Using charset 'utf-8'.\n"},
        {latin1, "auto", "UTF-8-BROKEN", "v: Charset auto-detection failed.\nv: Using charset 'UTF-8-BROKEN'.\n"},
        {latin1, "latin1", "latin1", "v: Using charset 'latin1'.\n"},
    };
    qov_test::LogCapture cap;
    for (const Case &c : cases) {
        EXPECT_STREQ(qv_charset_guess(nullptr, cap.log, B(c.data), c.user, 0), c.want) << c.user;
        EXPECT_EQ(cap.text(), c.log) << c.user;
    }
}

TEST(CharsetMessages, ConversionFailuresAreReportedOnRequest)
{
    struct Case {
        const char *charset;
        std::string data;
        int flags;
        const char *log;
    } cases[] = {
        {"no-such-charset", latin1, QV_CONV_REPORT_ERRORS, "error: Error opening iconv with codepage 'no-such-charset'\n"},
        {"no-such-charset", latin1, 0, ""},
        // The name reported is the one iconv was opened with.
        {"EUC-KR", "a\xff\xff" "b", QV_CONV_REPORT_ERRORS, "error: Error recoding text with codepage 'CP949'\n"},
        {"EUC-KR", "a\xff\xff" "b", QV_CONV_REPORT_ERRORS | QV_CONV_KEEP_ON_FAILURE,
         "error: Error recoding text with codepage 'CP949'\n"},
        {"EUC-KR", "a\xff\xff" "b", 0, ""},
        {"latin1", latin1, QV_CONV_REPORT_ERRORS, ""},
    };
    qov_test::LogCapture cap;
    for (const Case &c : cases) {
        bstr in = B(c.data);
        bstr out = qv_iconv_to_utf8(cap.log, in, c.charset, c.flags);
        EXPECT_GT(out.len, 0u) << c.charset;
        if (out.start != in.start)
            ta_free(out.start);
        EXPECT_EQ(cap.text(), c.log) << c.charset << " flags " << c.flags;
    }
}

} // namespace
