// Character sets of text buffers (subtitle files, playlists): guessing which
// one a buffer uses and converting it to UTF-8.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

struct qv_log;

enum {
    QV_CONV_REPORT_ERRORS = 1,   // log conversion failures at error level
    QV_CONV_TOLERATE_CUTOFF = 2, // the buffer may end inside a multibyte character
    QV_CONV_KEEP_ON_FAILURE = 8, // on failure give back the input, not its Latin-1 repair
};

bool qv_charset_is_utf8(const char *user_cp);
bool qv_charset_is_utf16(const char *user_cp);

// The charset to read the buffer with, given the user's choice (not NULL):
// "+name" forces a charset, "auto" guesses, anything else is used unless the
// data has a byte-order mark or is valid UTF-8. The result is a static text or
// points into user_cp.
const char *qv_charset_guess(void *talloc_ctx, struct qv_log *log, bstr buf, const char *user_cp,
                             int flags);

// The buffer converted from cp to UTF-8. The result is either buf itself or a
// new NUL-terminated allocation without parent, which the caller frees (with
// ta_free) when its start differs from buf's. Failures fall back to the
// Latin-1 repair of buf (or buf itself with QV_CONV_KEEP_ON_FAILURE).
bstr qv_iconv_to_utf8(struct qv_log *log, bstr buf, const char *cp, int flags);
