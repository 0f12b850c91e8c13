// Rendering of text subtitles: renderer configuration from the options and
// the output geometry, plain-text "strip" mode, and the colour correction
// that legacy renderers apply to native ASS.
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/compat/libass_compat.h"
#include "common/msg.h"
#include "options/options.h"
#include "sub/ass_qv.h"
#include "sub/lavc_conv.h"
#include "sub/osd_style.h"
#include "sub/sd_ass.h"
#include "ta/ta.h"
#include "video/csputils.h"

enum { OVERRIDE_NO = 0, OVERRIDE_YES = 1, OVERRIDE_SCALE = 2, OVERRIDE_FORCE = 3, OVERRIDE_STRIP = 4 };

struct ass_config_values {
    bool use_margins, full_override, scale_with_window, scale_by_window;
    double line_position, line_spacing, font_scale;
    int hinting;
};

static ass_config_values config_values(struct sd_instance *sd, bool converted)
{
    const struct qv_subtitle_opts *o = sd->opts;
    int override = sd_ass_override(sd);
    double sub_pos = sd->shared_opts->sub_pos[sd->order == 1 ? 1 : 0];
    ass_config_values v = {};
    if (converted || override == OVERRIDE_FORCE) {
        v = {o->sub_use_margins, true, o->sub_scale_with_window, o->sub_scale_by_window,
             100 - sub_pos,     o->sub_line_spacing, o->sub_scale, o->sub_hinting};
        return v;
    }
    v.use_margins = o->ass_use_margins;
    v.scale_with_window = o->ass_scale_with_window;
    v.scale_by_window = true;
    v.font_scale = 1;
    if (override != OVERRIDE_NO) {
        v.line_position = 100 - sub_pos;
        v.line_spacing = o->sub_line_spacing;
        v.hinting = o->sub_hinting;
        if (override == OVERRIDE_SCALE)
            v.font_scale = o->sub_scale;
    }
    return v;
}

static int override_bits(struct sd_instance *sd, const ass_config_values &v, bool converted)
{
    int override = sd_ass_override(sd);
    int bits = 0;
    if (v.full_override)
        bits = 0x85c | (sd->opts->sub_scale_signs ? 0 : 2);
    if (override == OVERRIDE_SCALE && !sd->opts->sub_scale_signs)
        bits |= 2;
    if (converted)
        bits |= 0x80;
    if (!(override == OVERRIDE_NO && !converted) && sd->opts->ass_justify)
        bits |= 0x400;
    return qv_ass_override_bits(bits);
}

// Converted subtitles: default style from the options, script width from
// the video area, margins scaled with it.
static void configure_converted_track(struct sd_instance *sd, ASS_Track *track, const osd_res *d,
                                      double font_scale)
{
    if (track->default_style >= 0 && track->default_style < track->n_styles)
        qv_ass_set_style(&track->styles[track->default_style], track->PlayResY, sd->opts->sub_style);
    qv_ass_enable_unicode_wrapping(track);
    if (!sd->opts->sub_vsfilter_bidi_compat) {
        for (int i = 0; i < track->n_styles; i++)
            track->styles[i].Encoding = -1;
        ass_track_set_feature(track, ASS_FEATURE_BIDI_BRACKETS, 1);
        ass_track_set_feature(track, ASS_FEATURE_WHOLE_TEXT_LAYOUT, 1);
    }
    for (char **e = sd->opts->ass_style_override_list; e && *e; e++) {
        if (strstr(*e, "PlayResX"))
            return;
    }
    int vidw = d->w - d->ml - d->mr, vidh = d->h - d->mt - d->mb;
    int old_x = track->PlayResX;
    track->PlayResX = (int)(vidw * (double)track->PlayResY / QV_MAX(vidh, 1));
    double x_scale = track->PlayResX / 384.0;
    (void)old_x;
    for (int i = 0; i < track->n_styles; i++) {
        ASS_Style *s = &track->styles[i];
        s->MarginL = lrint(s->MarginL * x_scale);
        s->MarginR = lrint(s->MarginR * x_scale);
        s->MarginV = lrint(s->MarginV * font_scale);
    }
}

static void configure_ass(struct sd_instance *sd, const osd_res *d, bool converted, ASS_Track *track)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    ASS_Renderer *r = ctx->ass_renderer;
    ass_set_frame_size(r, d->w, d->h);
    ass_set_margins(r, d->mt, d->mb, d->ml, d->mr);
    ass_config_values v = config_values(sd, converted);
    if (v.scale_with_window) {
        int vidh = d->h - d->mt - d->mb, vidw = d->w - d->ml - d->mr;
        double ref = QV_MAX(vidh, 1);
        if (v.use_margins && vidw >= 1)
            ref = QV_MAX(QV_MIN((double)d->w / vidw * vidh, (double)d->h), 1.0);
        v.font_scale *= d->h / ref;
    }
    if (!v.scale_by_window && d->h)
        v.font_scale /= d->h / 720.0;
    ass_set_use_margins(r, v.use_margins);
    ass_set_line_position(r, v.line_position);
    ass_set_shaper(r, (ASS_ShapingLevel)sd->opts->sub_shaper);
    ass_set_selective_style_override_enabled(r, override_bits(sd, v, converted));
    ASS_Style style = {};
    qv_ass_set_style(&style, 288, sd->opts->sub_style);
    ass_set_selective_style_override(r, &style);
    free(style.FontName);
    if (converted)
        configure_converted_track(sd, track, d, v.font_scale);
    ass_set_font_scale(r, v.font_scale);
    ass_set_hinting(r, (ASS_Hinting)v.hinting);
    ass_set_line_spacing(r, v.line_spacing);
}

// Strip mode: the plain text as one event of the shadow track.
static void fill_shadow_track(struct sd_instance *sd, double pts)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    ass_flush_events(ctx->shadow_track);
    bstr text = {};
    if (!sd_ass_get_text_buf(sd, pts, SD_TEXT_PLAIN, &text) || !text.len)
        return;
    bstr escaped = {};
    for (size_t i = 0; i < text.len; i++) {
        if (text.start[i] == '\\')
            bstr_xappend0(nullptr, &escaped, "\\\xe2\x81\xa0");
        else if (text.start[i] == '{')
            bstr_xappend0(nullptr, &escaped, "\\{");
        else
            bstr_xappend(nullptr, &escaped, bstr_from(&text.start[i], 1));
    }
    int n = ass_alloc_event(ctx->shadow_track);
    ASS_Event *ev = &ctx->shadow_track->events[n];
    ev->Start = 0;
    ev->Duration = 2147483647;
    ev->Style = ctx->shadow_track->default_style;
    ev->Text = strndup((char *)escaped.start, escaped.len);
    ta_free(escaped.start);
}

static double pixel_aspect(struct sd_instance *sd, const osd_res *d, bool converted)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    double par = d->display_par;
    if (!converted && (sd_ass_override(sd) == OVERRIDE_NO || sd->opts->ass_use_video_data >= 1)) {
        double f = sd->opts->ass_video_aspect > 0 ? sd->opts->ass_video_aspect
                   : ctx->video_params.p_h        ? (double)ctx->video_params.p_w / ctx->video_params.p_h
                                                  : 0;
        if (isnormal(f))
            par *= f;
    }
    return par;
}

void sd_ass_mangle_colors(struct sd_instance *sd, struct sub_bitmaps *parts);

struct sub_bitmaps *sd_ass_get_bitmaps(struct sd_instance *sd, struct osd_res d, int format, double pts)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    bool no_ass = !sd->opts->ass_enabled || sd_ass_override(sd) == OVERRIDE_STRIP;
    bool converted = (ctx->is_converted && !lavc_conv_is_styled(ctx->converter)) || no_ass;
    ASS_Track *track = no_ass ? ctx->shadow_track : ctx->ass_track;
    struct osd_res prev = ctx->osd;
    ctx->osd = d;
    if (pts == QV_NOPTS_VALUE || !ctx->ass_renderer || sd->opts->forced_events_only)
        return nullptr;
    double par = pixel_aspect(sd, &d, converted);
    if (!ctx->configured || !osd_res_equals(prev, d))
        configure_ass(sd, &d, converted, track);
    ctx->configured = true;
    ass_set_pixel_aspect(ctx->ass_renderer, par);
    bool storage = !converted && (sd_ass_override(sd) == OVERRIDE_NO || sd->opts->ass_use_video_data == 2);
    ass_set_storage_size(ctx->ass_renderer, storage ? ctx->video_params.w : 0,
                         storage ? ctx->video_params.h : 0);
    long long ts = sd_ass_find_timestamp(sd, pts);
    if (no_ass)
        fill_shadow_track(sd, pts);
    int changed = 0;
    ASS_Image *imgs = ass_render_frame(ctx->ass_renderer, track, ts, &changed);
    struct sub_bitmaps res = {};
    qv_ass_packer_pack(ctx->packer, &imgs, 1, changed, !converted, format, &res);
    struct sub_bitmaps *copy = sub_bitmaps_copy(&res);
    if (!converted && copy)
        sd_ass_mangle_colors(sd, copy);
    return copy;
}
