// Screenshot file names from the "screenshot-template" option: the escapes
// for the file number, the played file, the playback position, the local
// time and property expansions.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "common/common.h"
#include "misc/bstr.h"
#include "misc/path_utils.h"
#include "player/command.h"
#include "player/core.h"
#include "player/play.h"
#include "player/screenshot.h"
#include "ta/ta.h"

namespace {

struct expansion {
    QVContext *qvctx;
    void *ta;
    bstr res;
    int *frameno;
    int *sequence;
    struct tm local_time;
};

// Inserted text: '/' and control bytes become '_', so that a name part
// never makes a directory or a terminal sequence.
void append_sanitized(expansion *e, const char *text)
{
    size_t start = e->res.len;
    bstr_xappend(e->ta, &e->res, bstr0(text));
    for (size_t n = start; n < e->res.len; n++) {
        unsigned char c = e->res.start[n];
        if (c == '/' || (c >= 1 && c <= 31))
            e->res.start[n] = '_';
    }
}

void append_number(expansion *e, int digits)
{
    bstr_xappend_asprintf(e->ta, &e->res, "%0*d", digits, *e->frameno);
    if (*e->frameno < INT_MAX - 1) {
        (*e->frameno)++;
        (*e->sequence)++;
    }
}

// "%n" or "%0Nn" at t (just past '%' and an optional '#'); the length read,
// 0 when it is not one of them.
int read_number(expansion *e, const char *t)
{
    if (t[0] == 'n') {
        append_number(e, 4);
        return 1;
    }
    if (t[0] == '0' && t[1] >= '0' && t[1] <= '9' && t[2] == 'n') {
        append_number(e, t[1] - '0');
        return 3;
    }
    return 0;
}

const char *file_name_part(expansion *e, void *ta, bool strip_ext)
{
    const char *file = e->qvctx->filename;
    if (!file)
        return "NO_FILE";
    char *name = ta_xstrdup(ta, qv_basename(file));
    char *dot = strrchr(name, '.');
    if (strip_ext && dot)
        *dot = '\0';
    return name;
}

// Whether there is a played file with a directory part (not a URL).
bool has_file_dir(expansion *e)
{
    const char *file = e->qvctx->filename;
    return file && !qv_is_url(bstr0(file));
}

// The played file's directory; nothing for the working directory ".".
void append_file_dir(expansion *e)
{
    bstr dir = qv_dirname(e->qvctx->filename);
    if (!bstr_equals0(dir, "."))
        bstr_xappend(e->ta, &e->res, dir);
}

// The text between braces at t (t at '{'); its length past the closing
// brace, -1 without one.
int braced(const char *t, bstr *inner)
{
    if (t[0] != '{')
        return -1;
    const char *end = strchr(t, '}');
    if (!end)
        return -1;
    *inner = bstr{(unsigned char *)t + 1, (size_t)(end - t - 1)};
    return (int)(end - t) + 1;
}

// One escape at t (just past '%'); the characters used, -1 when invalid.
int expand_one(expansion *e, const char *t, void *tmp)
{
    double pos = get_playback_time(e->qvctx);
    char fmt[3] = {'%', t[0] ? t[1] : '\0', '\0'};
    bstr inner;
    switch (t[0]) {
    case '#': {
        if (*e->sequence == 0)
            *e->frameno = 1;
        int len = read_number(e, t + 1);
        return len ? len + 1 : -1;
    }
    case 'n':
    case '0': {
        int len = read_number(e, t);
        return len ? len : -1;
    }
    case 'f':
    case 'F':
        append_sanitized(e, file_name_part(e, tmp, t[0] == 'F'));
        return 1;
    case 'x':
    case 'X': {
        // The fallback stands in for no file or a URL only: a file in the
        // working directory has an empty directory part.
        int used = 1;
        if (t[0] == 'X') {
            int len = braced(t + 1, &inner);
            if (len < 0)
                return -1;
            used += len;
        }
        if (has_file_dir(e))
            append_file_dir(e);
        else if (t[0] == 'X')
            bstr_xappend(e->ta, &e->res, inner);
        return used;
    }
    case 'p':
    case 'P': {
        char *s = qv_format_time(pos, t[0] == 'P');
        append_sanitized(e, s);
        ta_free(s);
        return 1;
    }
    case 'w': {
        if (!t[1])
            return -1;
        char *s = qv_format_time_fmt(fmt, pos);
        if (!s)
            return -1;
        append_sanitized(e, s);
        ta_free(s);
        return 2;
    }
    case 't': {
        if (!t[1])
            return -1;
        char buf[512];
        size_t len = strftime(buf, sizeof(buf), fmt, &e->local_time);
        buf[len] = '\0';
        append_sanitized(e, buf);
        return 2;
    }
    case '{': {
        int len = braced(t, &inner);
        if (len < 0)
            return -1;
        char *prop = ta_xasprintf(tmp, "${%.*s}", (int)inner.len, (const char *)inner.start);
        char *s = qv_property_expand_string(e->qvctx, prop);
        append_sanitized(e, s ? s : "");
        ta_free(s);
        return len;
    }
    case '%':
        bstr_xappend(e->ta, &e->res, bstr0("%"));
        return 1;
    default:
        return -1;
    }
}

} // namespace

char *screenshot_expand_template(void *ta, QVContext *qvctx, const char *tmpl, int *frameno, int *sequence)
{
    if (!tmpl || !tmpl[0])
        return nullptr;
    expansion e = {.qvctx = qvctx, .ta = ta, .res = {}, .frameno = frameno, .sequence = sequence, .local_time = {}};
    time_t now = time(nullptr);
    localtime_r(&now, &e.local_time);
    void *tmp = ta_new_context(nullptr);
    const char *t = tmpl;
    while (*t) {
        const char *pct = strchr(t, '%');
        if (!pct) {
            bstr_xappend(ta, &e.res, bstr0(t));
            break;
        }
        bstr_xappend(ta, &e.res, bstr{(unsigned char *)t, (size_t)(pct - t)});
        int used = expand_one(&e, pct + 1, tmp);
        if (used < 0) {
            ta_free(tmp);
            ta_free(e.res.start);
            return nullptr;
        }
        t = pct + 1 + used;
    }
    ta_free(tmp);
    bstr_xappend(ta, &e.res, bstr0(""));
    return e.res.start ? (char *)e.res.start : ta_xstrdup(ta, "");
}
