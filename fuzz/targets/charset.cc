// The charset guess and the conversion to UTF-8. The first byte chooses the
// user's charset setting and the conversion flags; the rest is the text.
#include <stdlib.h>

#include "common/global.h"
#include "fuzz_engine.h"
#include "misc/bstr.h"
#include "misc/charset_conv.h"
#include "ta/ta.h"

namespace {

const char *const user_charsets[] = {
    "auto", "utf-8", "UTF-8-BROKEN", "+cp1251", "cp1251", "latin1", "shift_jis", "gb18030",
    "utf-16", "utf-16le", "+utf-16be", "EUC-KR", "no-such-charset", "", "+", "auto:utf-8",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *user_cp = user_charsets[data[0] % (sizeof(user_charsets) / sizeof(user_charsets[0]))];
    int flags = (data[0] >> 4) & (QV_CONV_TOLERATE_CUTOFF | QV_CONV_KEEP_ON_FAILURE | QV_CONV_REPORT_ERRORS);
    bstr text = bstr_from(ta_xmemdup(nullptr, data + 1, size - 1), size - 1);
    qv_log *log = fuzz_global()->log;

    void *ctx = ta_new_context(nullptr);
    const char *cp = qv_charset_guess(ctx, log, text, user_cp, flags);
    if (cp) {
        bstr utf8 = qv_iconv_to_utf8(log, text, cp, flags);
        if (utf8.start != text.start)
            ta_free(utf8.start);
    }
    ta_free(ctx);
    ta_free(text.start);
    return 0;
}
