// The edit-list text: comment, header and segment lines of comma-separated
// parameters, named or positional, with length-prefixed ("%N%") values that
// may hold any byte.
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "demux/demux_edl.h"
#include "ta/ta.h"

struct edl_param {
    bstr name, value;
};

struct edl_entry_params {
    edl_param params[EDL_MAX_PARAMS];
    int num_params;
    qv_log *log;
    bool failed;
};

// Takes the first parameter of that name out of the list; a null start
// when absent, an empty text when given empty.
static bstr get_param(edl_entry_params *ctx, const char *name)
{
    bstr bname = bstr0(name);
    for (int n = 0; n < ctx->num_params; n++) {
        if (bstr_equals(ctx->params[n].name, bname)) {
            bstr value = ctx->params[n].value;
            memmove(&ctx->params[n], &ctx->params[n + 1], (ctx->num_params - n - 1) * sizeof(edl_param));
            ctx->num_params--;
            return value;
        }
    }
    return bstr{nullptr, 0};
}

static char *get_param0(void *ta_parent, edl_entry_params *ctx, const char *name)
{
    bstr value = get_param(ctx, name);
    return value.start ? bstrto0(ta_parent, value) : nullptr;
}

// The whole text as a strtoll number (automatic base) in the 32-bit range.
static bool parse_int(bstr value, int *out)
{
    char buf[64];
    if (!value.len || value.len >= sizeof(buf) || memchr(value.start, 0, value.len))
        return false;
    memcpy(buf, value.start, value.len);
    buf[value.len] = 0;
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(buf, &end, 0);
    if (errno || end == buf || *end || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = (int)v;
    return true;
}

static int get_param_int(edl_entry_params *ctx, const char *name, int def)
{
    bstr value = get_param(ctx, name);
    if (!value.start)
        return def;
    int res;
    if (parse_int(value, &res))
        return res;
    QV_ERR(ctx->log, "Invalid integer: '%.*s'\n", BSTR_P(value));
    ctx->failed = true;
    return def;
}

// A time value (strtod syntax, finite); false when absent or invalid (the
// latter logged and failing the line).
static bool get_param_time(edl_entry_params *ctx, const char *name, double *t)
{
    bstr value = get_param(ctx, name);
    if (!value.start)
        return false;
    char buf[101];
    bool ok = value.len && value.len <= 100 && !memchr(value.start, 0, value.len);
    if (ok) {
        memcpy(buf, value.start, value.len);
        buf[value.len] = 0;
        char *end = nullptr;
        double v = strtod(buf, &end);
        ok = end != buf && !*end && isfinite(v);
        if (ok)
            *t = v;
    }
    if (!ok) {
        QV_ERR(ctx->log, "Invalid time string: '%.*s'\n", BSTR_P(value));
        ctx->failed = true;
    }
    return ok;
}

// A "%N%" value: N bytes after the second "%". False on a malformed prefix
// or too few bytes.
static bool read_length_prefixed(bstr *text, bstr *value)
{
    char buf[51];
    size_t n = QV_MIN(text->len - 1, (size_t)50);
    memcpy(buf, text->start + 1, n);
    buf[n] = 0;
    char *end = nullptr;
    errno = 0;
    long long len = strtoll(buf, &end, 0);
    if (errno || end == buf || *end != '%' || len < 0)
        return false;
    size_t skip = 1 + (size_t)(end - buf) + 1;
    if ((size_t)len > text->len - skip)
        return false;
    *value = bstr_splice(*text, (int)skip, (int)(skip + len));
    *text = bstr_cut(*text, (int)(skip + len));
    return true;
}

static const char *implied_name(bool header, int pos)
{
    static const char *const segment_names[] = {"file", "start", "length"};
    if (header)
        return pos == 0 ? "type" : "-";
    return pos < 3 ? segment_names[pos] : "-";
}

// Reads one line's parameters; false when the text is malformed.
static bool read_params(bstr *text, bool header, edl_entry_params *ctx)
{
    for (int pos = 0;; pos++) {
        edl_param p = {};
        int name_end = bstrcspn(*text, "=%,;\n");
        if (name_end > 0 && name_end < (int)text->len && text->start[name_end] == '=') {
            p.name = bstr_splice(*text, 0, name_end);
            *text = bstr_cut(*text, name_end + 1);
        } else {
            p.name = bstr0(implied_name(header, pos));
        }
        if (bstr_startswith0(*text, "%")) {
            if (!read_length_prefixed(text, &p.value))
                return false;
        } else {
            int end = bstrcspn(*text, ",;\n");
            p.value = bstr_splice(*text, 0, end);
            *text = bstr_cut(*text, end);
        }
        if (!p.value.start)
            p.value.start = (unsigned char *)"";
        if (ctx->num_params < EDL_MAX_PARAMS)
            ctx->params[ctx->num_params++] = p;
        else
            QV_ERR(ctx->log, "Too many parameters, ignoring '%.*s'.\n", BSTR_P(p.name));
        if (!bstr_eatstart0(text, ","))
            return true;
    }
}

static sh_stream *new_meta(edl_part_group *group, int index, enum stream_type type)
{
    sh_stream *sh = demux_alloc_sh_stream(type);
    ta_set_parent(sh, group);
    sh->index = index;
    QV_TARRAY_APPEND(group, group->meta, group->num_meta, sh);
    return sh;
}

static void track_meta(edl_part_group *group, edl_entry_params *ctx)
{
    int index = get_param_int(ctx, "index", -1);
    sh_stream *sh = nullptr;
    if (index < 0 && group->num_meta)
        sh = group->meta[group->num_meta - 1];
    for (int n = 0; !sh && n < group->num_meta; n++) {
        if (group->meta[n]->index == index)
            sh = group->meta[n];
    }
    if (!sh)
        sh = new_meta(group, index, SH_TYPE_COUNT);
    sh->lang = get_param0(sh, ctx, "lang");
    sh->title = get_param0(sh, ctx, "title");
    sh->hls_bitrate = get_param_int(ctx, "byterate", 0) * 8;
    bstr flags = get_param(ctx, "flags");
    while (flags.start) {
        bstr flag = bstr_splitchar(flags, &flags, '+');
        bstr_eatend0(&flag, "+");
        if (bstr_equals0(flag, "default"))
            sh->is_default = true;
        else if (bstr_equals0(flag, "forced"))
            sh->is_forced = true;
        else
            QV_WARN(ctx->log, "Unknown flag: '%.*s'\n", BSTR_P(flag));
        if (!flags.len)
            break;
    }
}

static bool delay_open(edl_part_group *group, edl_entry_params *ctx)
{
    bstr mt = get_param(ctx, "media_type");
    enum stream_type type;
    if (bstr_equals0(mt, "video")) {
        type = SH_VIDEO;
    } else if (bstr_equals0(mt, "audio")) {
        type = SH_AUDIO;
    } else if (bstr_equals0(mt, "sub")) {
        type = SH_SUB;
    } else {
        QV_ERR(ctx->log, "Invalid or missing !delay_open media type.\n");
        return false;
    }
    sh_stream *sh = new_meta(group, group->num_meta, type);
    sh->codec->type = type;
    char *codec = get_param0(sh, ctx, "codec");
    sh->codec->codec = codec ? codec : "null";
    sh->codec->disp_w = get_param_int(ctx, "w", 0);
    sh->codec->disp_h = get_param_int(ctx, "h", 0);
    sh->codec->fps = get_param_int(ctx, "fps", 0);
    sh->codec->samplerate = get_param_int(ctx, "samplerate", 0);
    group->delay_open = true;
    return true;
}

static edl_part_group *add_group(edl_document *doc)
{
    edl_part_group *group = ta_xnew(doc, edl_part_group);
    QV_TARRAY_APPEND(doc, doc->pars, doc->num_pars, group);
    return group;
}

static bool header_line(edl_document *doc, edl_entry_params *ctx)
{
    edl_part_group *group = doc->pars[doc->num_pars - 1];
    bstr type = get_param(ctx, "type");
    if (bstr_equals0(type, "mp4_dash")) {
        group->dash = true;
        group->init_url = get_param0(group, ctx, "init");
    } else if (bstr_equals0(type, "no_clip")) {
        group->no_clip = true;
    } else if (bstr_equals0(type, "new_stream")) {
        if (doc->num_pars > 1 || group->num_parts)
            add_group(doc);
    } else if (bstr_equals0(type, "no_chapters")) {
        group->no_chapters = true;
    } else if (bstr_equals0(type, "qrb_repeat")) {
        group->repeat = true;
    } else if (bstr_equals0(type, "track_meta")) {
        track_meta(group, ctx);
    } else if (bstr_equals0(type, "delay_open")) {
        return delay_open(group, ctx);
    } else if (bstr_equals0(type, "global_tags")) {
        for (int n = 0; n < ctx->num_params; n++)
            qv_tags_set_bstr(doc->tags, ctx->params[n].name, ctx->params[n].value);
        ctx->num_params = 0;
    } else {
        QV_ERR(ctx->log, "Unknown header: '%.*s'\n", BSTR_P(type));
        return false;
    }
    return true;
}

static bool segment_line(edl_document *doc, edl_entry_params *ctx)
{
    edl_part_group *group = doc->pars[doc->num_pars - 1];
    edl_segment seg = {};
    seg.length = -1;
    bstr file = get_param(ctx, "file");
    if (!file.len) {
        QV_ERR(ctx->log, "Missing filename in segment.'\n");
        return false;
    }
    seg.file = bstrto0(group, file);
    seg.offset_given = get_param_time(ctx, "start", &seg.offset);
    if (!get_param_time(ctx, "length", &seg.length))
        seg.length = -1;
    bstr ts = get_param(ctx, "timestamps");
    if (bstr_equals0(ts, "chapters"))
        seg.chapter_times = true;
    else if (ts.start && !bstr_equals0(ts, "seconds"))
        QV_WARN(ctx->log, "Unknown timestamp type: '%.*s'\n", BSTR_P(ts));
    seg.title = get_param0(group, ctx, "title");
    bstr layout = get_param(ctx, "layout");
    if (bstr_equals0(layout, "this"))
        seg.layout = true;
    else if (layout.start)
        QV_WARN(ctx->log, "Unknown layout param: '%.*s'\n", BSTR_P(layout));
    QV_TARRAY_APPEND(group, group->parts, group->num_parts, seg);
    return true;
}

// One header or segment line; false fails the parse.
static bool parse_line(edl_document *doc, bstr *text, bool header, qv_log *log)
{
    edl_entry_params ctx = {};
    ctx.log = log;
    if (!read_params(text, header, &ctx))
        return false;
    bool ok = header ? header_line(doc, &ctx) : segment_line(doc, &ctx);
    if (!ok || ctx.failed)
        return false;
    for (int n = 0; n < ctx.num_params; n++)
        QV_WARN(log, "Unknown or duplicate parameter: '%.*s'\n", BSTR_P(ctx.params[n].name));
    return true;
}

static bool parse_text(edl_document *doc, bstr text, qv_log *log)
{
    while (text.len) {
        if (bstr_eatstart0(&text, "#")) {
            int nl = bstrchr(text, '\n');
            text = nl < 0 ? bstr_cut(text, (int)text.len) : bstr_cut(text, nl + 1);
            continue;
        }
        if (text.start[0] == '\n' || text.start[0] == ';') {
            text = bstr_cut(text, 1);
            continue;
        }
        bool header = bstr_eatstart0(&text, "!");
        if (!parse_line(doc, &text, header, log))
            return false;
    }
    for (int n = 0; n < doc->num_pars; n++) {
        if (!doc->pars[n]->num_parts) {
            QV_ERR(log, "EDL specifies no segments.'\n");
            return false;
        }
    }
    return true;
}

struct edl_document *parse_edl(bstr text, struct qv_log *log)
{
    edl_document *doc = ta_xnew(nullptr, edl_document);
    doc->tags = ta_xnew(doc, qv_tags);
    add_group(doc);
    if (parse_text(doc, text, log))
        return doc;
    QV_ERR(log, "EDL parsing failed.\n");
    edl_document_free(doc);
    return nullptr;
}

void edl_document_free(struct edl_document *doc)
{
    ta_free(doc);
}
