// The text subtitle decoder's queries: the timing fix, text and times at a
// moment, and the animation test of event texts.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "common/common.h"
#include "options/options.h"
#include "sub/sd_ass.h"
#include "sub/sd_filter.h"
#include "ta/ta.h"

// Karaoke, transform, fade and move tags make an event animated.
static bool is_animated_tag(const char *p, const char *end)
{
    size_t n = end - p;
    if (n && (*p == 'k' || *p == 'K' || *p == 't'))
        return true;
    return (n >= 3 && strncmp(p, "fad", 3) == 0) || (n >= 4 && strncmp(p, "move", 4) == 0);
}

bool sd_ass_is_animated(const char *text)
{
    for (const char *s = text; (s = strchr(s, '{')); ) {
        if (s > text && s[-1] == '\\') {
            s++;
            continue;
        }
        const char *end = strchr(s, '}');
        if (!end)
            return false;
        const char *p = s + 1;
        while (p < end) {
            if (*p != '\\') {
                p++;
                continue;
            }
            while (p < end && *p == '\\')
                p++;
            while (p < end && (*p == ' ' || *p == '\t'))
                p++;
            if (is_animated_tag(p, end))
                return true;
        }
        s = end + 1;
    }
    return false;
}

static bool has_overrides(const char *s)
{
    if (!s)
        return false;
    for (const char *tag : {"\\pos", "\\move", "\\clip", "\\iclip", "\\org", "\\p"}) {
        if (strstr(s, tag))
            return true;
    }
    return false;
}

// Two same-style events around a short gap or overlap: keep the first one
// shown through the gap, and gone in the overlap.
static long long fix_timing(struct sd_instance *sd, long long ts)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    ASS_Track *track = ctx->ass_track;
    long long threshold = sd->opts->sub_fix_timing_threshold;
    long long keep = sd->opts->sub_fix_timing_keep;
    ASS_Event *found[2];
    int n = 0;
    for (int i = 0; i < track->n_events; i++) {
        ASS_Event *ev = &track->events[i];
        if (ev->Start - threshold <= ts && ts <= ev->Start + threshold + ev->Duration) {
            if (n == 2)
                return ts;
            found[n++] = ev;
        }
    }
    if (n != 2)
        return ts;
    ASS_Event *a = found[0]->Start <= found[1]->Start ? found[0] : found[1];
    ASS_Event *b = a == found[0] ? found[1] : found[0];
    long long end_a = a->Start + a->Duration;
    if (a->Style != b->Style || has_overrides(a->Text) || has_overrides(b->Text) ||
        end_a >= b->Start + b->Duration || a->Duration < keep || b->Duration < keep)
        return ts;
    if (end_a <= ts && ts < b->Start && b->Start - end_a <= threshold)
        return end_a - 1;
    if (b->Start <= ts && ts <= end_a && end_a - b->Start <= threshold)
        return end_a;
    return ts;
}

long long sd_ass_find_timestamp(struct sd_instance *sd, double pts)
{
    if (pts == QV_NOPTS_VALUE)
        return 0;
    long long ts = llrint(pts * 1000);
    if (!sd->opts->sub_fix_timing || sd_ass_override(sd) == 0)
        return ts;
    return fix_timing(sd, ts);
}

static void append_time(struct sd_ass_priv *ctx, long long ms)
{
    long long cs = ms / 10;
    bstr_xappend_asprintf(ctx, &ctx->last_text, "%d:%02d:%02d.%02d", (int)(cs / 360000), (int)(cs / 6000 % 60),
                          (int)(cs / 100 % 60), (int)(cs % 100));
}

static void append_event(struct sd_ass_priv *ctx, ASS_Track *track, ASS_Event *ev, enum sd_text_type type)
{
    bstr *out = &ctx->last_text;
    if (type == SD_TEXT_ASS_FULL) {
        bool has_style = ev->Style >= 0 && ev->Style < track->n_styles && track->styles[ev->Style].Name;
        bstr_xappend_asprintf(ctx, out, "Dialogue: %d,", ev->Layer);
        append_time(ctx, ev->Start);
        bstr_xappend0(ctx, out, ",");
        append_time(ctx, ev->Start + ev->Duration);
        bstr_xappend_asprintf(ctx, out, ",%s,%s,%04d,%04d,%04d,%s,%s",
                              has_style ? track->styles[ev->Style].Name : "", ev->Name ? ev->Name : "",
                              ev->MarginL, ev->MarginR, ev->MarginV, ev->Effect ? ev->Effect : "", ev->Text);
    } else if (type == SD_TEXT_ASS) {
        bstr_xappend0(ctx, out, ev->Text);
    } else {
        bstr plain = {};
        sd_ass_to_plaintext(&plain, nullptr, bstr0(ev->Text));
        bstr_xappend(ctx, out, plain);
        ta_free(plain.start);
    }
}

bool sd_ass_get_text_buf(struct sd_instance *sd, double pts, enum sd_text_type type, bstr *res)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    ASS_Track *track = ctx->ass_track;
    ctx->last_text.len = 0;
    if (pts == QV_NOPTS_VALUE)
        return false;
    long long ts = sd_ass_find_timestamp(sd, pts);
    for (int i = 0; i < track->n_events; i++) {
        ASS_Event *ev = &track->events[i];
        if (!ev->Text || !(ev->Start <= ts && ts < ev->Start + ev->Duration))
            continue;
        size_t begin = ctx->last_text.len;
        append_event(ctx, track, ev, type);
        bstr added = bstr_cut(ctx->last_text, (int)begin);
        if (bstrspn(added, " \t") == (int)added.len)
            ctx->last_text.len = begin;
        else
            bstr_xappend0(ctx, &ctx->last_text, "\n");
    }
    bstr_eatend0(&ctx->last_text, "\n");
    if (ctx->last_text.start)
        ctx->last_text.start[ctx->last_text.len] = '\0';
    *res = ctx->last_text;
    return true;
}

char *sd_ass_get_text(struct sd_instance *sd, double pts, enum sd_text_type type)
{
    bstr text = {};
    sd_ass_get_text_buf(sd, pts, type, &text);
    return bstrto0(nullptr, text.len ? text : bstr0(""));
}

struct sub_times sd_ass_get_times(struct sd_instance *sd, double pts)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    struct sub_times res = {QV_NOPTS_VALUE, QV_NOPTS_VALUE};
    if (pts == QV_NOPTS_VALUE)
        return res;
    long long ts = sd_ass_find_timestamp(sd, pts);
    ASS_Track *track = ctx->ass_track;
    for (int i = 0; i < track->n_events; i++) {
        ASS_Event *ev = &track->events[i];
        if (!(ev->Start <= ts && ts < ev->Start + ev->Duration))
            continue;
        double start = ev->Start / 1000.0;
        if (res.start == QV_NOPTS_VALUE || start < res.start)
            res.start = start;
        if (ev->Duration == SD_ASS_UNKNOWN_DURATION_MS)
            continue;
        double end = (ev->Start + ev->Duration) / 1000.0;
        if (res.end == QV_NOPTS_VALUE || end > res.end)
            res.end = end;
    }
    return res;
}
