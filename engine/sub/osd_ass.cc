// The OSD's libass objects, its text escaping, and the text part and ASS
// overlays rendered into packed bitmaps.
#include "sub/osd_ass.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "common/common.h"
#include "common/compat/libass_compat.h"
#include "common/msg.h"
#include "misc/bstr.h"
#include "options/options.h"
#include "sub/ass_qv.h"
#include "sub/osd_font.h"
#include "sub/osd_style.h"
#include "ta/ta.h"

namespace {

constexpr int DEFAULT_PLAYRESY = 288;

int find_style(ASS_Track *track, const char *name, int def)
{
    for (int n = 0; n < track->n_styles; n++) {
        if (track->styles[n].Name && strcmp(track->styles[n].Name, name) == 0)
            return n;
    }
    return def;
}

void create_ass_renderer(osd_state *osd, osd_ass_state *ass)
{
    if (ass->render)
        return;
    ass->log = qv_log_new(nullptr, osd->log, "libass");
    ass->library = qv_ass_init(osd->global, osd->opts->osd_style, ass->log);
    ass_add_font(ass->library, OSD_SYMBOL_FONT_NAME, (const char *)osd_font_pfb, (int)osd_font_pfb_size);
    ass->render = ass_renderer_init(ass->library);
    if (!ass->render)
        abort();
    qv_ass_configure_fonts(ass->render, osd->opts->osd_style, osd->global, ass->log);
    ass_set_pixel_aspect(ass->render, 1.0);
}

// Script size from the output geometry; a change makes libass drop its caches.
void update_playres(osd_ass_state *ass, const osd_res *vo_res)
{
    ASS_Track *track = ass->track;
    int old_x = track->PlayResX, old_y = track->PlayResY;
    ass->vo_res = *vo_res;
    double aspect = 1.0 * vo_res->w / QV_MAX(vo_res->h, 1);
    if (vo_res->display_par > 0)
        aspect /= vo_res->display_par;
    track->PlayResY = ass->res_y ? ass->res_y : DEFAULT_PLAYRESY;
    track->PlayResX = ass->res_x ? ass->res_x : (int)(aspect * track->PlayResY);
    if ((old_x != track->PlayResX || old_y != track->PlayResY) && ass->render)
        ass_set_frame_size(ass->render, 1, 1);
}

void destroy_ass_state(osd_ass_state *ass)
{
    if (ass->track)
        ass_free_track(ass->track);
    if (ass->render)
        ass_renderer_done(ass->render);
    if (ass->library)
        ass_library_done(ass->library);
    ta_free(ass->log);
    *ass = {};
}

void destroy_external(osd_external_entry *e)
{
    destroy_ass_state(&e->ass);
    ta_free(e);
}

void append_ass(osd_ass_state *ass, const osd_res *res, ASS_Image **img, bool *changed)
{
    if (!ass->render || !ass->track) {
        *img = nullptr;
        return;
    }
    update_playres(ass, res);
    ass_set_frame_size(ass->render, res->w, res->h);
    ass_set_pixel_aspect(ass->render, res->display_par);
    int ass_changed = 0;
    *img = ass_render_frame(ass->render, ass->track, 0, &ass_changed);
    ass->changed |= !!ass_changed;
    if (changed) {
        *changed |= ass->changed;
        ass->changed = false;
    }
}

// The "OSD" style of the text part, at the OSD scale.
void prepare_osd_ass(osd_state *osd, osd_object *obj)
{
    osd_create_ass_track(osd, obj, &obj->ass);
    osd_style_opts font = *osd->opts->osd_style;
    font.font_size *= osd->opts->osd_scale;
    double playresy = obj->ass.track->PlayResY;
    // Without scaling by the window the text keeps its size in pixels.
    if (!osd->opts->osd_scale_by_window && obj->vo_res.h)
        playresy *= 720.0 / obj->vo_res.h;
    qv_ass_set_style(osd_get_style(&obj->ass, "OSD"), playresy, &font);
}

void update_osd_text(osd_state *osd, osd_object *obj)
{
    osd_create_ass_track(osd, obj, &obj->ass);
    ass_flush_events(obj->ass.track);
    if (obj->text[0]) {
        prepare_osd_ass(osd, obj);
        bstr buf = {};
        osd_mangle_ass(&buf, obj->text, false);
        osd_add_ass_event(obj->ass.track, "OSD", (const char *)buf.start);
        ta_free(buf.start);
    }
    if (obj->progbar_state.type >= 0)
        osd_add_bar_events(osd, obj);
}

sub_bitmaps *pack_images(osd_object *obj, int format)
{
    if (!obj->ass_packer)
        return nullptr;
    sub_bitmaps out;
    qv_ass_packer_pack(obj->ass_packer, obj->ass_imgs, obj->num_externals + 1, obj->changed, false, format, &out);
    obj->changed = false;
    return sub_bitmaps_copy(&out);
}

void update_external(osd_state *osd, osd_object *obj, osd_external_entry *entry)
{
    osd_create_ass_track(osd, obj, &entry->ass);
    ASS_Track *track = entry->ass.track;
    ass_flush_events(track);
    double resy = track->PlayResY;
    qv_ass_set_style(osd_get_style(&entry->ass, "OSD"), resy, osd->opts->osd_style);
    qv_ass_set_style(osd_get_style(&entry->ass, "Default"), resy,
                     (const osd_style_opts *)osd_style_conf.defaults);
    bstr rest = bstr0(entry->text);
    while (rest.len) {
        bstr line;
        bstr_split_tok(rest, "\n", &line, &rest);
        if (line.len) {
            char *text = bstrto0(nullptr, line);
            osd_add_ass_event(track, "OSD", text);
            ta_free(text);
        }
    }
}

void sort_externals(osd_object *obj)
{
    std::stable_sort(obj->externals, obj->externals + obj->num_externals,
                     [](const osd_external_entry *a, const osd_external_entry *b) { return a->z < b->z; });
}

void remove_external(osd_state *osd, osd_object *obj, int index)
{
    osd_external_entry *e = obj->externals[index];
    if (!e->hidden) {
        obj->changed = true;
        osd->want_redraw_notification = true;
    }
    destroy_external(e);
    for (int n = index; n + 1 < obj->num_externals; n++)
        obj->externals[n] = obj->externals[n + 1];
    obj->num_externals--;
}

// The overlay's bounding box, rendered at its last geometry, or at its
// script size (1280 x 720 when unset) before the first render.
void external_bounding_box(osd_external_entry *entry, const osd_external_overlay *ov)
{
    osd_res vo_res = entry->ass.vo_res;
    if (vo_res.w < 1 || vo_res.h < 1) {
        vo_res = osd_res{};
        vo_res.w = ov->res_x < 1 ? 1280 : ov->res_x;
        vo_res.h = ov->res_y < 1 ? 720 : ov->res_y;
        vo_res.display_par = 1;
    }
    ASS_Image *img = nullptr;
    append_ass(&entry->ass, &vo_res, &img, nullptr);
    qv_ass_get_bb(img, entry->ass.track, &vo_res, ov->out_rc);
}

void set_external(osd_state *osd, const osd_external_overlay *ov)
{
    osd_object *obj = osd->objs[OSD_PART_EXTERNAL];
    int index = -1;
    for (int n = 0; n < obj->num_externals; n++) {
        if (obj->externals[n]->owner == ov->owner && obj->externals[n]->id == ov->id)
            index = n;
    }
    bool resort = false;
    if (index < 0) {
        if (!ov->format)
            return;
        osd_external_entry *e = ta_xnew(nullptr, osd_external_entry);
        e->owner = ov->owner;
        e->id = ov->id;
        e->text = ta_xstrdup(e, "");
        QV_TARRAY_APPEND(obj, obj->externals, obj->num_externals, e);
        index = obj->num_externals - 1;
        resort = true;
    }
    osd_external_entry *entry = obj->externals[index];
    if (!ov->format) {
        remove_external(osd, obj, index);
        return;
    }
    if (!entry->hidden || !ov->hidden) {
        obj->changed = true;
        osd->want_redraw_notification = true;
    }
    ta_free(entry->text);
    entry->text = ta_xstrdup(entry, ov->data ? ov->data : "");
    entry->format = ov->format;
    entry->res_x = entry->ass.res_x = ov->res_x;
    entry->res_y = entry->ass.res_y = ov->res_y;
    resort |= entry->z != ov->z;
    entry->z = ov->z;
    entry->hidden = ov->hidden;
    update_external(osd, obj, entry);
    if (resort)
        sort_externals(obj);
    if (ov->out_rc)
        external_bounding_box(entry, ov);
}

} // namespace

void osd_create_ass_track(osd_state *osd, osd_object *obj, osd_ass_state *ass)
{
    create_ass_renderer(osd, ass);
    if (!ass->track)
        ass->track = ass_new_track(ass->library);
    ASS_Track *track = ass->track;
    const qv_osd_render_opts *opts = osd->opts;
    track->track_type = ASS_Track::TRACK_TYPE_ASS;
    track->Timer = 100.;
    track->WrapStyle = 1;
    track->ScaledBorderAndShadow = 1;
    track->Kerning = 1;
    ass_set_shaper(ass->render, opts->osd_shaper ? ASS_SHAPING_COMPLEX : ASS_SHAPING_SIMPLE);
    qv_ass_enable_unicode_wrapping(track);
    qv_ass_configure_prune(track, (long long)(opts->osd_prune_delay * 1000));
    ass_set_cache_limits(ass->render, opts->osd_glyph_limit, opts->osd_bitmap_max_size);
    update_playres(ass, &obj->vo_res);
}

ASS_Style *osd_get_style(osd_ass_state *ass, const char *name)
{
    ASS_Track *track = ass->track;
    int sid = find_style(track, name, -1);
    if (sid >= 0)
        return &track->styles[sid];
    sid = ass_alloc_style(track);
    ASS_Style *style = &track->styles[sid];
    style->Name = strdup(name);
    style->Encoding = -1;
    return style;
}

void osd_add_ass_event(ASS_Track *track, const char *style, const char *text)
{
    int n = ass_alloc_event(track);
    ASS_Event *event = &track->events[n];
    event->Start = 0;
    event->Duration = 100;
    event->Style = find_style(track, style, 0);
    event->ReadOrder = n;
    event->Text = strdup(text);
}

void osd_mangle_ass(bstr *dst, const char *in, bool replace_newlines)
{
    const unsigned char *p = (const unsigned char *)in;
    const unsigned char *start = p;
    bool escape = true;
    while (*p) {
        if (p[0] == 0xc2 && p[1] == 0x91 && p[2]) {
            bstr_xappend0(nullptr, dst, "{\\fn" OSD_SYMBOL_FONT_NAME "}");
            qv_append_utf8_bstr(nullptr, dst, 0xE000 + p[2]);
            bstr_xappend0(nullptr, dst, "{\\r}");
            p += 3;
            continue;
        }
        if (p[0] == 0xc2 && p[1] == 0x92 && p[2] && p[3]) {
            if (p[2] == 'a' && p[3] == '0') {
                escape = false;
                p += 4;
                continue;
            }
            if (p[2] == 'a' && p[3] == '1') {
                escape = true;
                p += 4;
                continue;
            }
            if (p[2] == 't' && p[3] == '0') {
                p += 4;
                continue;
            }
        }
        if (escape && *p == '{')
            bstr_xappend0(nullptr, dst, "\\");
        if (replace_newlines && *p == '\n') {
            bstr_xappend0(nullptr, dst, "\\N");
        } else if (*p == ' ' && (p == start || p[-1] == '\n')) {
            bstr_xappend0(nullptr, dst, "\\h");
        } else {
            bstr_xappend(nullptr, dst, bstr{(unsigned char *)p, 1});
            // A word joiner keeps the next character from forming an escape.
            if (escape && *p == '\\')
                bstr_xappend0(nullptr, dst, "\u2060");
        }
        p++;
    }
    if (!dst->start)
        bstr_xappend0(nullptr, dst, "");
}

void osd_get_function_sym(char *buffer, size_t buffer_size, int osd_function)
{
    snprintf(buffer, buffer_size, "\xC2\x91%c", osd_function);
}

sub_bitmaps *osd_object_get_bitmaps(osd_state *osd, osd_object *obj, int format)
{
    if (obj->type == OSD_PART_TEXT) {
        if (!obj->content_changed)
            return pack_images(obj, format);
        obj->content_changed = false;
        update_osd_text(osd, obj);
    }
    if (!obj->ass_packer)
        obj->ass_packer = qv_ass_packer_alloc(obj);
    ta_xresize_array(obj, obj->ass_imgs, obj->num_externals + 1);
    append_ass(&obj->ass, &obj->vo_res, &obj->ass_imgs[0], &obj->changed);
    for (int n = 0; n < obj->num_externals; n++) {
        osd_external_entry *e = obj->externals[n];
        if (e->hidden) {
            update_playres(&e->ass, &obj->vo_res);
            obj->ass_imgs[n + 1] = nullptr;
        } else {
            append_ass(&e->ass, &obj->vo_res, &obj->ass_imgs[n + 1], &obj->changed);
        }
    }
    return pack_images(obj, format);
}

void osd_set_external(osd_state *osd, const osd_external_overlay *ov)
{
    pthread_mutex_lock(&osd->lock);
    set_external(osd, ov);
    pthread_mutex_unlock(&osd->lock);
}

void osd_set_external_remove_owner(osd_state *osd, void *owner)
{
    pthread_mutex_lock(&osd->lock);
    osd_object *obj = osd->objs[OSD_PART_EXTERNAL];
    for (int n = obj->num_externals - 1; n >= 0; n--) {
        if (obj->externals[n]->owner == owner) {
            remove_external(osd, obj, n);
            obj->changed = true;
            osd->want_redraw_notification = true;
        }
    }
    pthread_mutex_unlock(&osd->lock);
}

void osd_get_text_size(osd_state *osd, int *out_screen_h, int *out_font_h)
{
    pthread_mutex_lock(&osd->lock);
    osd_object *obj = osd->objs[OSD_PART_TEXT];
    prepare_osd_ass(osd, obj);
    ASS_Style *style = osd_get_style(&obj->ass, "OSD");
    *out_screen_h = obj->ass.track->PlayResY - style->MarginV;
    *out_font_h = (int)style->FontSize;
    pthread_mutex_unlock(&osd->lock);
}

void osd_destroy_backend(osd_state *osd)
{
    for (int n = 0; n < MAX_OSD_PARTS; n++) {
        osd_object *obj = osd->objs[n];
        destroy_ass_state(&obj->ass);
        for (int i = 0; i < obj->num_externals; i++)
            destroy_external(obj->externals[i]);
        obj->num_externals = 0;
    }
}
