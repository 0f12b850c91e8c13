#include "misc/charset_conv.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>
#include <strings.h>

#include "misc/qv_assert.h"
#include "common/msg.h"
#include "ta/ta.h"

bool qv_charset_is_utf8(const char *user_cp)
{
    return user_cp && (strcasecmp(user_cp, "utf8") == 0 || strcasecmp(user_cp, "utf-8") == 0);
}

bool qv_charset_is_utf16(const char *user_cp)
{
    return user_cp && (strncasecmp(user_cp, "utf16", 5) == 0 || strncasecmp(user_cp, "utf-16", 6) == 0);
}

static const char *charset_from_bom(bstr buf)
{
    if (buf.len >= 3 && bstr_startswith0(buf, "\xEF\xBB\xBF"))
        return "utf-8";
    if (buf.len >= 2 && bstr_startswith0(buf, "\xFF\xFE"))
        return "utf-16le";
    if (buf.len >= 2 && bstr_startswith0(buf, "\xFE\xFF"))
        return "utf-16be";
    return nullptr;
}

const char *qv_charset_guess(void *, struct qv_log *log, bstr buf, const char *user_cp, int flags)
{
    qv_assert(user_cp);

    if (user_cp[0] == '+') {
        qv_msg(log, QV_MSGL_V, "Forcing charset '%s'.\n", user_cp + 1);
        return user_cp + 1;
    }

    const char *res = charset_from_bom(buf);
    if (res) {
        qv_msg(log, QV_MSGL_V, "Data has a BOM, assuming %s as charset.\n", res);
    } else {
        int r = bstr_validate_utf8(buf);
        if (r == 0 || (r < 0 && r > -8 && (flags & QV_CONV_TOLERATE_CUTOFF))) {
            // Only the exact "auto" asked for a guess; "AUTO" is still a
            // user choice being overridden here.
            if (strcmp(user_cp, "auto") != 0 && !qv_charset_is_utf8(user_cp))
                qv_msg(log, QV_MSGL_V, "Data looks like UTF-8, ignoring user-provided charset.\n");
            res = "utf-8";
        } else if (strcasecmp(user_cp, "auto") == 0) {
            qv_msg(log, QV_MSGL_V, "Charset auto-detection failed.\n");
            res = "UTF-8-BROKEN";
        } else {
            res = user_cp;
        }
    }

    qv_msg(log, QV_MSGL_V, "Using charset '%s'.\n", res);
    return res;
}

// Byte sequences cut off at the end that still count as a complete buffer.
#define MAX_CUTOFF_BYTES 10

static bstr conversion_failed(bstr buf, int flags)
{
    if (flags & QV_CONV_KEEP_ON_FAILURE)
        return buf;
    return bstr_sanitize_utf8_latin1(nullptr, buf);
}

bstr qv_iconv_to_utf8(struct qv_log *log, bstr buf, const char *cp, int flags)
{
    if (!buf.len || !cp || !cp[0] || qv_charset_is_utf8(cp) || strcasecmp(cp, "ascii") == 0)
        return buf;

    if (strcasecmp(cp, "UTF-8-BROKEN") == 0)
        return bstr_sanitize_utf8_latin1(nullptr, buf);

    // Windows' superset of EUC-KR, which files labelled EUC-KR usually are.
    if (strcasecmp(cp, "EUC-KR") == 0)
        cp = "CP949";

    iconv_t icdsc = iconv_open("UTF-8", cp);
    if (icdsc == (iconv_t)(-1)) {
        if (flags & QV_CONV_REPORT_ERRORS)
            qv_msg(log, QV_MSGL_ERR, "Error opening iconv with codepage '%s'\n", cp);
        return conversion_failed(buf, flags);
    }

    size_t size = buf.len;
    size_t osize = size;
    size_t ileft = size;
    size_t oleft = size - 1; // room for the terminating 0

    char *outbuf = (char *)ta_xalloc_size(nullptr, osize);
    char *ip = (char *)buf.start;
    char *op = outbuf;

    while (true) {
        bool flushing = ileft == 0;
        size_t rc = flushing ? iconv(icdsc, nullptr, nullptr, &op, &oleft)
                             : iconv(icdsc, &ip, &ileft, &op, &oleft);
        if (rc == (size_t)-1) {
            if (errno == E2BIG) {
                size_t offset = op - outbuf;
                outbuf = (char *)ta_xrealloc_size(nullptr, outbuf, osize + size);
                op = outbuf + offset;
                osize += size;
                oleft += size;
                continue;
            }
            if (errno == EINVAL && (flags & QV_CONV_TOLERATE_CUTOFF) && ileft <= MAX_CUTOFF_BYTES)
                break; // the buffer was cut inside a character
            if (flags & QV_CONV_REPORT_ERRORS)
                qv_msg(log, QV_MSGL_ERR, "Error recoding text with codepage '%s'\n", cp);
            ta_free(outbuf);
            iconv_close(icdsc);
            return conversion_failed(buf, flags);
        }
        if (flushing)
            break;
    }

    iconv_close(icdsc);

    size_t len = osize - oleft - 1;
    outbuf[len] = '\0';
    return bstr_from(outbuf, len);
}
