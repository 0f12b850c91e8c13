// Properties of the tracks: the track list with its items and texts, the
// tracks selected in each slot, and selecting tracks by id or by cycling.
#include <math.h>
#include <string.h>

#include "audio/chmap.h"
#include "common/common.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "demux/stheader.h"
#include "misc/node.h"
#include "player/command.h"
#include "player/play.h"
#include "player/properties.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

static const char *const type_names[TRACK_TYPE_COUNT] = {"video", "audio", "sub"};

// The slot (order) a track is selected in, or -1.
static int selection_order(QVContext *qvctx, track *t)
{
    for (int order = 0; order < NUM_PTRACKS; order++) {
        if (qvctx->current_track[order][t->type] == t)
            return order;
    }
    return -1;
}

namespace {

// The item fields of one track, filled from its codec parameters;
// with `only` set just that field, since a read of one key needs no other.
struct track_fields {
    m_sub_property *props = nullptr;
    const char *only = nullptr;
    int num = 0;
    char channels[128];
    bool wants(const char *name) const { return !only || (name[0] == only[0] && strcmp(name, only) == 0); }
    void add(const char *name, const m_option_type *type, m_option_value v, bool unavailable = false)
    {
        if (!wants(name))
            return;
        m_sub_property &e = props[num++];
        e.name = name;
        e.type = m_option{};
        e.type.type = type;
        e.value = v;
        e.unavailable = unavailable;
    }
    void str(const char *name, const char *v) { add(name, &m_option_type_string, {.str = (char *)v}, !v); }
    void flag(const char *name, bool v) { add(name, &m_option_type_bool, {.bool_ = v}); }
    void num_int(const char *name, int v, bool unavailable) { add(name, &m_option_type_int, {.int_ = v}, unavailable); }
};

}  // namespace

static void add_codec_fields(track_fields *f, const qv_codec_params &p, bool has_stream)
{
    f->str("decoder", has_stream ? qv_codec_name_load(&p.decoder) : nullptr);
    f->str("decoder-desc", has_stream ? qv_codec_name_load(&p.decoder_desc) : nullptr);
    f->str("codec", has_stream && p.codec && p.codec[0] ? p.codec : nullptr);
    f->str("codec-desc", has_stream ? p.codec_desc : nullptr);
    f->str("codec-profile", has_stream ? p.codec_profile : nullptr);
    f->num_int("demux-w", p.disp_w, !p.disp_w);
    f->num_int("demux-h", p.disp_h, !p.disp_h);
    bool no_crop = p.crop.left >= p.crop.right || p.crop.top >= p.crop.bottom;
    f->num_int("demux-crop-x", p.crop.left, no_crop);
    f->num_int("demux-crop-y", p.crop.top, no_crop);
    f->num_int("demux-crop-w", p.crop.right - p.crop.left, no_crop);
    f->num_int("demux-crop-h", p.crop.bottom - p.crop.top, no_crop);
    f->num_int("demux-channel-count", p.channels.num, !p.channels.num);
    f->str("demux-channels", p.channels.num && f->wants("demux-channels") ? qv_chmap_to_str_buf(f->channels, sizeof(f->channels), &p.channels)
                                            : nullptr);
    f->num_int("demux-samplerate", p.samplerate, !p.samplerate);
    f->add("demux-fps", &m_option_type_double, {.double_ = p.fps}, !(p.fps > 0));
    f->num_int("demux-bitrate", p.bitrate, p.bitrate < 1);
    f->num_int("demux-rotation", p.rotate, p.rotate < 1);
    double par = p.par_h ? (double)p.par_w / p.par_h : 0;
    f->add("demux-par", &m_option_type_double, {.double_ = par}, !(par > 0));
    f->str("format-name", has_stream ? p.format_name : nullptr);
    const replaygain_values *rg = p.replaygain;
    f->add("replaygain-track-peak", &m_option_type_float, {.float_ = rg ? rg->track_peak : 0}, !rg);
    f->add("replaygain-track-gain", &m_option_type_float, {.float_ = rg ? rg->track_gain : 0}, !rg);
    f->add("replaygain-album-peak", &m_option_type_float, {.float_ = rg ? rg->album_peak : 0}, !rg);
    f->add("replaygain-album-gain", &m_option_type_float, {.float_ = rg ? rg->album_gain : 0}, !rg);
    f->num_int("dolby-vision-profile", p.dv_profile, !p.dovi);
    f->num_int("dolby-vision-level", p.dv_level, !p.dovi);
}

static void fill_track_fields(QVContext *qvctx, track *t, track_fields *f)
{
    sh_stream *s = t->stream;
    static const qv_codec_params none = {};
    const qv_codec_params &p = s ? *s->codec : none;
    int order = selection_order(qvctx, t);
    f->num_int("id", t->user_tid, false);
    f->str("type", type_names[t->type]);
    f->num_int("src-id", t->demuxer_id, t->demuxer_id == -1);
    f->str("title", t->title);
    f->str("lang", t->lang);
    f->num_int("audio-channels", p.channels.num, !s || !p.channels.num);
    f->flag("image", t->image);
    f->flag("albumart", t->attached_picture);
    f->flag("default", t->default_track);
    f->flag("forced", t->forced_track);
    f->flag("dependent", t->dependent_track);
    f->flag("visual-impaired", t->visual_impaired_track);
    f->flag("hearing-impaired", t->hearing_impaired_track);
    f->flag("external", t->is_external);
    f->flag("selected", t->selected);
    f->num_int("main-selection", order, order < 0);
    f->str("external-filename", t->external_filename);
    f->num_int("ff-index", t->ff_index, false);
    f->num_int("hls-bitrate", s ? s->hls_bitrate : 0, !s || !s->hls_bitrate);
    f->num_int("program-id", t->program_id, t->program_id < 0);
    add_codec_fields(f, p, s != nullptr);
    f->props[f->num] = {};
}

static int track_item(int index, int action, void *arg, void *ctx)
{
    QVContext *qvctx = (QVContext *)ctx;
    track *t = qvctx->tracks[index];
    qv_tags *tags = t->stream ? t->stream->tags : nullptr;
    if (action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        bstr key = bstr0(ka->key);
        if (bstr_eatstart0(&key, "metadata/")) {
            if (!key.len)
                return PROP_RESULT_ERROR;
            if (!tags)
                return PROP_RESULT_UNAVAILABLE;
            m_property_action_arg inner = {.key = (const char *)key.start, .action = ka->action, .arg = ka->arg};
            return qv_property_tags(PROP_ACTION_KEY_ACTION, &inner, tags);
        }
    }
    // A read of one key fills just that field (and the list's end).
    const char *only = action == PROP_ACTION_KEY_ACTION ? ((m_property_action_arg *)arg)->key : nullptr;
    m_sub_property one[2];
    m_sub_property *all = only && only[0] ? nullptr : ta_xnew_array(nullptr, m_sub_property, 56);
    track_fields fields;
    fields.props = all ? all : one;
    fields.only = all ? nullptr : only;
    track_fields *f = &fields;
    fill_track_fields(qvctx, t, f);
    int r;
    if ((action == PROP_ACTION_GET || action == PROP_ACTION_GET_NODE) && tags) {
        r = m_property_read_sub(f->props, action, arg);
        qov_node *map = (qov_node *)arg;
        qv_property_tags(PROP_ACTION_GET, node_map_add(map, "metadata", QOV_FORMAT_NONE), tags);
        ta_set_parent(map->u.list->values[map->u.list->num - 1].u.list, map->u.list);
    } else {
        r = m_property_read_sub(f->props, action, arg);
    }
    ta_free(all);
    return r;
}

static char *track_line(track *t)
{
    char *meta = qv_format_track_metadata(nullptr, t, true);
    char *line = ta_xasprintf(nullptr, "%s\xc2\xa0(%d) %s", t->selected ? "●" : "○", t->user_tid, meta);
    ta_free(meta);
    return line;
}

static char *print_type(QVContext *qvctx, int type)
{
    char *res = ta_xasprintf(nullptr, "Available %s tracks:", type == TRACK_SUB ? "subtitle" : type_names[type]);
    for (int n = 0; n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n]->type != type)
            continue;
        char *line = track_line(qvctx->tracks[n]);
        res = ta_talloc_asprintf_append(res, "\n%s", line);
        ta_free(line);
    }
    return res;
}

static char *print_track_list_text(QVContext *qvctx)
{
    static const char *const labels[TRACK_TYPE_COUNT] = {"Video", "Audio", "Sub"};
    char *res = ta_xstrdup(nullptr, "");
    for (int type = 0; type < TRACK_TYPE_COUNT; type++) {
        bool any = false;
        for (int n = 0; n < qvctx->num_tracks; n++) {
            track *t = qvctx->tracks[n];
            if (t->type != type)
                continue;
            char *line = track_line(t);
            res = ta_talloc_asprintf_append(res, "%s: %s\n", t->image ? "Image" : labels[type], line);
            ta_free(line);
            any = true;
        }
        if (any && type < TRACK_SUB)
            res = ta_talloc_asprintf_append(res, "\n");
    }
    demuxer *d = qvctx->demuxer;
    if (d && d->num_editions > 1)
        return ta_talloc_asprintf_append(res, "\nEdition: %d of %d", d->edition + 1, d->num_editions);
    size_t len = strlen(res);
    if (len)
        res[len - 1] = '\0';
    return res;
}

static int type_of_key(const char *key)
{
    for (int type = 0; type < TRACK_TYPE_COUNT; type++) {
        if (strcmp(key, type_names[type]) == 0)
            return type;
    }
    return -1;
}

static int prop_track_list(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (action == PROP_ACTION_PRINT) {
        *(char **)arg = print_track_list_text(qvctx);
        return PROP_RESULT_OK;
    }
    if (action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        int type = type_of_key(ka->key);
        if (type >= 0 && ka->action == PROP_ACTION_GET_TYPE)
            return m_property_strdup_ro(PROP_ACTION_GET_TYPE, ka->arg, "");
        if (type >= 0 && ka->action == PROP_ACTION_PRINT) {
            *(char **)ka->arg = print_type(qvctx, type);
            return PROP_RESULT_OK;
        }
        if (type >= 0)
            return PROP_RESULT_NOT_IMPLEMENTED;
    }
    return m_property_read_list(action, arg, qvctx->num_tracks, track_item, qvctx);
}

// "track-list/INDEX[/rest]" into buf, without a printf per read; false when
// it does not fit.
static bool track_item_path(char *buf, size_t size, int index, const char *rest)
{
    static const char prefix[] = "track-list/";
    char digits[16];
    int nd = 0;
    for (unsigned v = (unsigned)index; nd == 0 || v; v /= 10)
        digits[nd++] = (char)('0' + v % 10);
    size_t rest_len = strlen(rest), need = sizeof(prefix) - 1 + nd + (rest_len ? 1 + rest_len : 0) + 1;
    if (need > size)
        return false;
    char *p = buf;
    memcpy(p, prefix, sizeof(prefix) - 1);
    p += sizeof(prefix) - 1;
    while (nd)
        *p++ = digits[--nd];
    if (rest_len) {
        *p++ = '/';
        memcpy(p, rest, rest_len);
        p += rest_len;
    }
    *p = '\0';
    return true;
}

// The selected track of a slot; with a complex graph the first selected one.
static track *slot_track(QVContext *qvctx, int order, int type)
{
    track *t = qvctx->current_track[order][type];
    for (int n = 0; !t && qvctx->lavfi && n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n]->type == type && qvctx->tracks[n]->selected)
            t = qvctx->tracks[n];
    }
    return t;
}

static int prop_current_tracks(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (action != PROP_ACTION_KEY_ACTION)
        return PROP_RESULT_UNAVAILABLE;
    m_property_action_arg *ka = (m_property_action_arg *)arg;
    bstr key;
    const char *rest;
    m_property_split_path(ka->key, &key, &rest);
    int order = 0, type = -1;
    for (int n = 0; n < TRACK_TYPE_COUNT; n++) {
        if (bstr_equals0(key, type_names[n]))
            type = n;
    }
    if (bstr_equals0(key, "sub2"))
        order = 1, type = TRACK_SUB;
    if (type < 0)
        return PROP_RESULT_UNKNOWN;
    track *t = slot_track(qvctx, order, type);
    int index = -1;
    for (int n = 0; t && n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n] == t)
            index = n;
    }
    if (index < 0)
        return PROP_RESULT_UNAVAILABLE;
    char buf[256];
    if (track_item_path(buf, sizeof(buf), index, rest))
        return qv_property_do(buf, ka->action, ka->arg, qvctx);
    char *path = ta_xasprintf(nullptr, "track-list/%d/%s", index, rest);
    int r = qv_property_do(path, ka->action, ka->arg, qvctx);
    ta_free(path);
    return r;
}

// Track selection

namespace {

struct slot {
    int order, type;
};

}  // namespace

static const slot slot_aid = {0, TRACK_AUDIO}, slot_vid = {0, TRACK_VIDEO}, slot_sid = {0, TRACK_SUB},
                  slot_secondary_sid = {1, TRACK_SUB};

static bool selected_anywhere(QVContext *qvctx, track *t)
{
    return selection_order(qvctx, t) >= 0;
}

// The next unselected track of the type after (dir > 0) or before the
// current one; null past the ends.
static track *next_track(QVContext *qvctx, int type, int dir, track *current)
{
    int pos = -1;
    for (int n = 0; current && n < qvctx->num_tracks; n++) {
        if (qvctx->tracks[n] == current)
            pos = n;
    }
    int n = pos >= 0 ? pos + dir : dir > 0 ? 0 : qvctx->num_tracks - 1;
    for (; n >= 0 && n < qvctx->num_tracks; n += dir) {
        track *t = qvctx->tracks[n];
        if (t->type == type && !selected_anywhere(qvctx, t))
            return t;
    }
    return nullptr;
}

static int switch_track(QVContext *qvctx, const slot *s, double inc)
{
    int dir = inc >= 0 ? 1 : -1;
    track *current = qvctx->current_track[s->order][s->type];
    track *target = next_track(qvctx, s->type, dir, current);
    qv_switch_track_n(qvctx, s->order, s->type, target, 1);
    print_track_list(qvctx, "Track switched:");
    return PROP_RESULT_OK;
}

static int prop_track_selection(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    const slot *s = (const slot *)prop->priv;
    track *t = qvctx->current_track[s->order][s->type];
    int option = *track_option(qvctx, s->order, s->type);
    switch (action) {
    case PROP_ACTION_GET:
        if (!qvctx->playback_initialized)
            break;
        *(int *)arg = t ? t->user_tid : -2;
        return PROP_RESULT_OK;
    case PROP_ACTION_PRINT:
        if (t) {
            char *meta = qv_format_track_metadata(nullptr, t, true);
            *(char **)arg = ta_xasprintf(nullptr, "(%d) %s", t->user_tid, meta);
            ta_free(meta);
        } else {
            *(char **)arg = ta_xstrdup(nullptr, !qvctx->playback_initialized && option == -1 ? "auto" : "no");
        }
        return PROP_RESULT_OK;
    case PROP_ACTION_SWITCH:
        if (qvctx->playback_initialized)
            return switch_track(qvctx, s, ((m_property_switch_arg *)arg)->inc);
        mark_track_selection(qvctx, s->order, s->type, option == -1 ? -2 : -1);
        return PROP_RESULT_OK;
    }
    return qv_property_generic_option(ctx, prop, action, arg);
}

const m_property qv_track_properties[] = {
    {.name = "track-list", .call = prop_track_list},
    {.name = "current-tracks", .call = prop_current_tracks},
    {.name = "aid", .call = prop_track_selection, .priv = (void *)&slot_aid, .is_option = true},
    {.name = "vid", .call = prop_track_selection, .priv = (void *)&slot_vid, .is_option = true},
    {.name = "sid", .call = prop_track_selection, .priv = (void *)&slot_sid, .is_option = true},
    {.name = "secondary-sid", .call = prop_track_selection, .priv = (void *)&slot_secondary_sid, .is_option = true},
    {},
};
