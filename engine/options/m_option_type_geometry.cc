// Window geometry, window size and video crop rectangle option types, and
// their application to windows and images.
#include <errno.h>
#include <limits.h>

#include "common/common.h"
#include "options/m_option_common.h"

// A decimal number that fits in 32 bits, optionally followed by "%" (which
// marks it as percent only for 0..100).
static bool read_num(bstr *s, int *out, bool *per)
{
    bstr rest;
    errno = 0;
    long long v = bstrtoll(*s, &rest, 10);
    if (rest.len == s->len || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *s = rest;
    *out = (int)v;
    *per = false;
    if (v >= 0 && v <= 100 && bstr_eatstart0(s, "%"))
        *per = true;
    return true;
}

static bool read_sign(bstr *s, bool *negative)
{
    if (bstr_eatstart0(s, "+")) {
        *negative = false;
        return true;
    }
    if (bstr_eatstart0(s, "-")) {
        *negative = true;
        return true;
    }
    return false;
}

static m_geometry empty_geometry()
{
    m_geometry gm = {};
    gm.x = gm.y = INT_MIN;
    return gm;
}

static bool parse_geometry_str(m_geometry *out, bstr s)
{
    m_geometry gm = empty_geometry();
    if (!s.len) {
        *out = gm;
        return true;
    }
    bool per, sign;
    if (bstrchr(s, ':') >= 0) {
        gm.xy_valid = true;
        if (!read_num(&s, &gm.x, &per))
            return false;
        gm.x_per = per;
        if (!bstr_eatstart0(&s, ":") || !read_num(&s, &gm.y, &per))
            return false;
        gm.y_per = per;
    } else {
        if (!bstr_startswith0(s, "+") && !bstr_startswith0(s, "-")) {
            gm.wh_valid = true;
            if (!bstr_startswith0(s, "x")) {
                if (!read_num(&s, &gm.w, &per))
                    return false;
                gm.w_per = per;
            }
            if (bstr_eatstart0(&s, "x")) {
                if (!read_num(&s, &gm.h, &per))
                    return false;
                gm.h_per = per;
            }
        }
        if (s.len) {
            gm.xy_valid = true;
            if (!read_sign(&s, &sign))
                return false;
            gm.x_sign = sign;
            if (!read_num(&s, &gm.x, &per))
                return false;
            gm.x_per = per;
            if (!read_sign(&s, &sign))
                return false;
            gm.y_sign = sign;
            if (!read_num(&s, &gm.y, &per))
                return false;
            gm.y_per = per;
            if (bstr_eatstart0(&s, "/")) {
                bstr rest;
                long long ws = bstrtoll(s, &rest, 10);
                if (rest.len == s.len || ws < 1 || ws > INT_MAX)
                    return false;
                gm.ws = (int)ws;
                s = rest;
            }
        }
    }
    if (s.len)
        return false;
    *out = gm;
    return true;
}

static char *print_geometry(const m_option *, const void *val)
{
    const m_geometry *gm = (const m_geometry *)val;
    char *res = ta_xstrdup(nullptr, "");
    if (gm->wh_valid) {
        append_text(&res, "%d%sx%d%s", gm->w, gm->w_per ? "%" : "", gm->h,
                                        gm->h_per ? "%" : "");
    }
    if (gm->xy_valid) {
        append_text(&res, "%s%d%s%s%d%s", gm->x_sign ? "-" : "+", gm->x,
                                        gm->x_per ? "%" : "", gm->y_sign ? "-" : "+", gm->y,
                                        gm->y_per ? "%" : "");
    }
    if (gm->ws > 0)
        append_text(&res, "/%d", gm->ws);
    return res;
}

static bool equal_geometry(const m_option *, void *a, void *b)
{
    const m_geometry *g1 = (const m_geometry *)a, *g2 = (const m_geometry *)b;
    return g1->x == g2->x && g1->y == g2->y && g1->w == g2->w && g1->h == g2->h &&
           g1->xy_valid == g2->xy_valid && g1->wh_valid == g2->wh_valid && g1->w_per == g2->w_per &&
           g1->h_per == g2->h_per && g1->x_sign == g2->x_sign && g1->y_sign == g2->y_sign &&
           g1->x_per == g2->x_per && g1->y_per == g2->y_per && g1->ws == g2->ws;
}

// The three geometry types differ in what they refuse and in their texts.
struct geometry_kind {
    const char *invalid_msg;
    const char *format_msg;
    bool (*refuse)(const m_geometry *gm);
};

static bool refuse_nothing(const m_geometry *)
{
    return false;
}

static bool refuse_position(const m_geometry *gm)
{
    return gm->xy_valid;
}

static bool refuse_rect(const m_geometry *gm)
{
    return gm->x_sign || gm->y_sign || gm->ws || gm->w < 0 || gm->h < 0 ||
           (gm->wh_valid && gm->w == 0 && gm->h == 0 && !gm->xy_valid);
}

static const geometry_kind geometry_kinds[] = {
    {"Option %.*s: invalid geometry: '%.*s'\n", "Valid format: [W[%%][xH[%%]]][{+-}X[%%]{+-}Y[%%]] | [X[%%]:Y[%%]]\n",
     refuse_nothing},
    {"Option %.*s: invalid size: '%.*s'\n", "Valid format: W[%%][xH[%%]] or empty string\n", refuse_position},
    {"Option %.*s: invalid rect: '%.*s'\n", "Valid format: W[%%][xH[%%]][+x+y]\n", refuse_rect},
};

static int parse_geometry_kind(const geometry_kind *kind, qv_log *log, bstr name, bstr param, void *dst)
{
    if (bstr_equals0(param, "help")) {
        qv_msg(log, QV_MSGL_INFO, kind->format_msg);
        return OPT_EXIT;
    }
    m_geometry gm;
    if (!parse_geometry_str(&gm, param) || kind->refuse(&gm)) {
        qv_msg(log, QV_MSGL_ERR, kind->invalid_msg, BSTR_P(name), BSTR_P(param));
        qv_msg(log, QV_MSGL_INFO, kind->format_msg);
        return OPT_ERR_INVALID;
    }
    if (dst)
        *(m_geometry *)dst = gm;
    return 1;
}

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

static int parse_geometry(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    return parse_geometry_kind(&geometry_kinds[0], log, name, param, dst);
}

static int parse_size_box(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    return parse_geometry_kind(&geometry_kinds[1], log, name, param, dst);
}

static int parse_rect(qv_log *log, const m_option *, bstr name, bstr param, void *dst)
{
    return parse_geometry_kind(&geometry_kinds[2], log, name, param, dst);
}

const m_option_type m_option_type_geometry = {
    .name = "Window geometry",
    .size = sizeof(m_geometry),
    .parse = parse_geometry,
    .print = print_geometry,
    .copy = copy_plain_value,
    .equal = equal_geometry,
};

const m_option_type m_option_type_size_box = {
    .name = "Window size",
    .size = sizeof(m_geometry),
    .parse = parse_size_box,
    .print = print_geometry,
    .copy = copy_plain_value,
    .equal = equal_geometry,
};

const m_option_type m_option_type_rect = {
    .name = "Video rect",
    .size = sizeof(m_geometry),
    .parse = parse_rect,
    .print = print_geometry,
    .copy = copy_plain_value,
    .equal = equal_geometry,
};

void m_geometry_apply(int *xpos, int *ypos, int *widw, int *widh, int scrw, int scrh, bool center,
                      const m_geometry *gm)
{
    if (gm->wh_valid) {
        int prew = *widw, preh = *widh;
        if (gm->w > 0)
            *widw = gm->w_per ? (int)(gm->w / 100.0 * scrw) : gm->w;
        if (gm->h > 0)
            *widh = gm->h_per ? (int)(gm->h / 100.0 * scrh) : gm->h;
        // Keep the aspect ratio when only one side is given (and there is one).
        if (prew > 0 && preh > 0) {
            if (gm->w > 0 && !(gm->h > 0))
                *widh = (int)(*widw / ((double)prew / preh));
            else if (!(gm->w > 0) && gm->h > 0)
                *widw = (int)((double)*widh * prew / preh);
        }
        if (center) {
            *xpos += prew / 2 - *widw / 2;
            *ypos += preh / 2 - *widh / 2;
        }
    }
    if (gm->xy_valid) {
        if (gm->x != INT_MIN) {
            *xpos = gm->x;
            if (gm->x_per)
                *xpos = (int)(gm->x / 100.0 * (scrw - *widw));
            if (gm->x_sign)
                *xpos = scrw - *widw - *xpos;
        }
        if (gm->y != INT_MIN) {
            *ypos = gm->y;
            if (gm->y_per)
                *ypos = (int)(gm->y / 100.0 * (scrh - *widh));
            if (gm->y_sign)
                *ypos = scrh - *widh - *ypos;
        }
    }
}

void m_rect_apply(qv_rect *rc, int w, int h, const m_geometry *gm)
{
    *rc = qv_rect{0, 0, w, h};
    if (!w || !h)
        return;
    m_geometry_apply(&rc->x0, &rc->y0, &rc->x1, &rc->y1, w, h, true, gm);
    if (!gm->xy_valid && gm->wh_valid && rc->x1 == 0 && rc->y1 == 0)
        return;
    if (!gm->wh_valid || rc->x1 == 0 || rc->x1 == INT_MIN)
        rc->x1 = w - rc->x0;
    if (!gm->wh_valid || rc->y1 == 0 || rc->y1 == INT_MIN)
        rc->y1 = h - rc->y0;
    if (gm->wh_valid && (gm->w || gm->h)) {
        rc->x1 += rc->x0;
        rc->y1 += rc->y0;
    }
}
