// The text subtitle decoder: libass tracks fed with native ASS events or
// with events converted by libavcodec, after the text filters.
#include "sub/sd_ass.h"

#include <math.h>
#include <string.h>

#include <initializer_list>
#include <strings.h>

#include "common/codecs.h"
#include "common/common.h"
#include "common/compat/libass_compat.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "demux/stheader.h"
#include "filters/f_decoder_wrapper.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "options/options.h"
#include "sub/ass_qv.h"
#include "sub/lavc_conv.h"
#include "sub/sd_ass_styles.h"
#include "sub/sd_filter.h"
#include "ta/ta.h"

int sd_ass_override(struct sd_instance *sd)
{
    return sd->order >= 0 && sd->order < 2 ? sd->shared_opts->ass_style_override[sd->order] : 2;
}

static bool is_font_mime(const char *type)
{
    static const char *const types[] = {"application/x-truetype-font", "application/vnd.ms-opentype",
                                        "application/x-font-otf", "application/x-font-ttf", "application/x-font",
                                        "application/font-sfnt", "font/collection", "font/otf", "font/sfnt",
                                        "font/ttf"};
    for (const char *t : types) {
        if (strcmp(type, t) == 0)
            return true;
    }
    return false;
}

static bool has_font_extension(const char *name)
{
    size_t n = strlen(name);
    if (n <= 4)
        return false;
    for (const char *ext : {".ttf", ".ttc", ".otf", ".otc"}) {
        if (strcasecmp(name + n - 4, ext) == 0)
            return true;
    }
    return false;
}

static void add_attachment_fonts(struct sd_instance *sd, struct sd_ass_priv *ctx)
{
    if (!sd->attachments || !sd->opts->ass_enabled || !sd->opts->use_embedded_fonts)
        return;
    for (int i = 0; i < sd->attachments->num_entries; i++) {
        struct demux_attachment *a = &sd->attachments->entries[i];
        if (!a->name || !a->type || !a->data || !a->data_size)
            continue;
        if (!is_font_mime(a->type)) {
            if (!has_font_extension(a->name))
                continue;
            QV_WARN(sd->log,
                    "Loading font attachment '%s' with MIME type %s. Assuming this is a broken Matroska file, "
                    "which was muxed without setting a correct font MIME type.\n",
                    a->name, a->type);
        }
        ass_add_font(ctx->ass_library, a->name, (const char *)a->data, (int)a->data_size);
    }
}

static void create_renderer(struct sd_instance *sd, struct sd_ass_priv *ctx)
{
    if (ctx->ass_renderer)
        return;
    ctx->ass_renderer = ass_renderer_init(ctx->ass_library);
    if (!ctx->ass_renderer)
        abort();
    qv_ass_configure_fonts(ctx->ass_renderer, sd->opts->sub_style, sd->global, sd->log);
    ass_set_cache_limits(ctx->ass_renderer, sd->opts->sub_glyph_limit, sd->opts->sub_bitmap_max_size);
}

static void assobjects_init(struct sd_instance *sd)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    const struct qv_subtitle_opts *opts = sd->opts;
    ctx->ass_library = qv_ass_init(sd->global, opts->sub_style, sd->log);
    ass_set_extract_fonts(ctx->ass_library, opts->use_embedded_fonts);
    add_attachment_fonts(sd, ctx);
    if (sd_ass_override(sd))
        ass_set_style_overrides(ctx->ass_library, opts->ass_style_override_list);
    ctx->ass_track = ass_new_track(ctx->ass_library);
    ctx->ass_track->track_type = ASS_Track::TRACK_TYPE_ASS;
    ctx->shadow_track = ass_new_track(ctx->ass_library);
    ctx->shadow_track->PlayResX = 384;
    ctx->shadow_track->PlayResY = 288;
    qv_ass_add_default_styles(sd, ctx->shadow_track);
    const char *extradata = ctx->converter ? lavc_conv_get_extradata(ctx->converter) : nullptr;
    if (extradata)
        ass_process_codec_private(ctx->ass_track, (char *)extradata, (int)strlen(extradata));
    else if (sd->codec->extradata)
        ass_process_codec_private(ctx->ass_track, (char *)sd->codec->extradata, sd->codec->extradata_size);
    qv_ass_add_default_styles(sd, ctx->ass_track);
    ass_set_check_readorder(ctx->ass_track, !opts->sub_clear_on_seek);
    qv_ass_configure_prune(ctx->ass_track, (long long)trunc(opts->ass_prune_delay * 1000));
    create_renderer(sd, ctx);
}

static void assobjects_destroy(struct sd_ass_priv *ctx)
{
    ass_free_track(ctx->ass_track);
    ass_free_track(ctx->shadow_track);
    if (ctx->ass_renderer)
        ass_renderer_done(ctx->ass_renderer);
    ass_library_done(ctx->ass_library);
    ctx->ass_track = ctx->shadow_track = nullptr;
    ctx->ass_renderer = nullptr;
    ctx->ass_library = nullptr;
}

static void filters_destroy(struct sd_ass_priv *ctx)
{
    for (int i = 0; i < ctx->num_filters; i++) {
        struct sd_filter *ft = ctx->filters[i];
        if (ft->driver->uninit)
            ft->driver->uninit(ft);
        ta_free(ft);
    }
    ctx->num_filters = 0;
}

static void filters_init(struct sd_instance *sd)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    filters_destroy(ctx);
    for (const struct sd_filter_functions *driver : {&sd_filter_sdh, &sd_filter_regex}) {
        struct sd_filter *ft = ta_xnew(ctx, struct sd_filter);
        ft->global = sd->global;
        ft->log = sd->log;
        ft->packet_pool = demux_packet_pool_get(sd->global);
        ft->opts = (struct sd_filter_opts *)qv_get_config_group(ft, sd->global, &qv_sub_filter_opts);
        ft->driver = driver;
        ft->codec = "ass";
        ft->event_format = ctx->ass_track->event_format ? ta_xstrdup(ft, ctx->ass_track->event_format) : nullptr;
        if (driver->init(ft))
            QV_TARRAY_APPEND(ctx, ctx->filters, ctx->num_filters, ft);
        else
            ta_free(ft);
    }
}

static int init(struct sd_instance *sd)
{
    struct sd_ass_priv *ctx = ta_xnew(sd, struct sd_ass_priv);
    sd->priv = ctx;
    const char *codec = qv_codec_name_load(&sd->codec->codec);
    codec = codec ? codec : "";
    if (strcmp(codec, "ass") != 0 && strcmp(codec, "null") != 0) {
        ctx->is_converted = true;
        ctx->converter = lavc_conv_create(sd);
        if (!ctx->converter) {
            ta_free(ctx);
            sd->priv = nullptr;
            return -1;
        }
    }
    assobjects_init(sd);
    filters_init(sd);
    ctx->packer = qv_ass_packer_alloc(ctx);
    ctx->last_text = bstr{(unsigned char *)ta_xalloc_size(ctx, 4096), 0};
    const char *desc = ctx->ass_track->track_type == ASS_Track::TRACK_TYPE_ASS   ? "Advanced Sub Station Alpha"
                       : ctx->ass_track->track_type == ASS_Track::TRACK_TYPE_SSA ? "Sub Station Alpha"
                                                                                 : nullptr;
    if (desc)
        qv_codec_name_store(ctx->is_converted ? &sd->codec->codec_profile : &sd->codec->codec_desc, desc);
    return 0;
}

template <typename T> static void insert_at(void *parent, T *&array, int &count, int at, T value)
{
    if ((size_t)count >= ta_get_size(array) / sizeof(T))
        array = (T *)ta_xrealloc_size(parent, array, ta_calc_array_size(sizeof(T), ta_calc_prealloc_elems(count)));
    memmove(&array[at + 1], &array[at], (count - at) * sizeof(T));
    array[at] = value;
    count++;
}

// Binary search in the seen packets; inserts when new. True when seen.
static bool check_packet_seen(struct sd_ass_priv *ctx, struct demux_packet *pkt)
{
    int lo = 0, hi = ctx->num_seen_packets;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const struct sd_ass_seen_packet &s = ctx->seen_packets[mid];
        if (s.pos == pkt->pos && s.pts == pkt->pts) {
            pkt->seen_pos = mid;
            return true;
        }
        if (s.pos < pkt->pos || (s.pos == pkt->pos && s.pts < pkt->pts))
            lo = mid + 1;
        else
            hi = mid;
    }
    struct sd_ass_seen_packet entry = {pkt->pos, pkt->pts};
    insert_at(ctx, ctx->seen_packets, ctx->num_seen_packets, lo, entry);
    insert_at(ctx, ctx->packets_animated, ctx->num_packets_animated, lo, -1);
    pkt->seen_pos = lo;
    return false;
}

// Animation state of the events the chunk added, last first, until one is
// animated.
static int added_events_animated(struct sd_ass_priv *ctx, int first_new, bool use_effect)
{
    int state = -1;
    for (int n = ctx->ass_track->n_events - 1; n >= first_new; n--) {
        ASS_Event *ev = &ctx->ass_track->events[n];
        state = use_effect && ev->Effect && ev->Effect[0] ? 1 : -1;
        if (state != 1 && ctx->check_animated)
            state = ev->Text && sd_ass_is_animated(ev->Text) ? 1 : 0;
        if (state == 1)
            break;
    }
    return state;
}

static void store_animated(struct sd_ass_priv *ctx, struct demux_packet *pkt, int state)
{
    if (pkt->seen_pos >= 0 && pkt->seen_pos < ctx->num_packets_animated)
        ctx->packets_animated[pkt->seen_pos] = state;
    pkt->sub_state = state;
}

static void filter_and_add(struct sd_instance *sd, struct demux_packet *pkt)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    struct demux_packet *orig = pkt;
    for (int i = 0; i < ctx->num_filters; i++) {
        struct demux_packet *next = ctx->filters[i]->driver->filter(ctx->filters[i], pkt);
        if (pkt != orig && pkt != next)
            free_demux_packet(pkt);
        pkt = next;
        if (!pkt)
            break;
    }
    bool native = !ctx->is_converted;
    if (!pkt) {
        if (native)
            store_animated(ctx, orig, -1);
        return;
    }
    int first_new = ctx->ass_track->n_events;
    ass_process_chunk(ctx->ass_track, (char *)pkt->buffer, (int)pkt->len, llrint(pkt->pts * 1000),
                      llrint(pkt->duration * 1000));
    if (pkt != orig)
        free_demux_packet(pkt);
    if (!native)
        return;
    bool added = ctx->ass_track->n_events > first_new;
    int stored = orig->seen_pos >= 0 && orig->seen_pos < ctx->num_packets_animated
                     ? ctx->packets_animated[orig->seen_pos]
                     : -1;
    if (!orig->seen) {
        store_animated(ctx, orig, added ? added_events_animated(ctx, first_new, true) : -1);
    } else if (stored == -1 && ctx->check_animated) {
        if (added)
            store_animated(ctx, orig, added_events_animated(ctx, first_new, false));
    } else {
        orig->sub_state = stored;
    }
}

// Events without end get the next start, or the next duration when both
// start together.
static void repair_unknown_durations(struct sd_ass_priv *ctx)
{
    ASS_Track *track = ctx->ass_track;
    int n = track->n_events - 1;
    if (n < 1)
        return;
    long long last_start = track->events[n].Start;
    int i = n;
    while (i >= 0 && track->events[i].Start == last_start)
        i--;
    if (i < 0)
        return;
    long long group_start = track->events[i].Start;
    for (; i >= 0 && track->events[i].Start == group_start; i--) {
        ASS_Event *ev = &track->events[i];
        ASS_Event *next = &track->events[i + 1];
        if (ev->Duration != SD_ASS_UNKNOWN_DURATION_MS)
            continue;
        if (next->Start - ev->Start > 0)
            ev->Duration = next->Start - ev->Start;
        else if (next->Start == ev->Start)
            ev->Duration = next->Duration;
    }
}

static void decode_converted(struct sd_instance *sd, struct demux_packet *packet)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    if (!sd->opts->sub_clear_on_seek && packet->pos >= 0 && check_packet_seen(ctx, packet))
        return;
    double pts = packet->pts, duration = packet->duration;
    char **events = lavc_conv_decode(ctx->converter, packet, &pts, &duration);
    if (sd->opts->sub_stretch_durations || packet->duration < 0 || duration == LAVC_CONV_UNKNOWN_DURATION) {
        QV_VERBOSE(sd->log, "Subtitle with unknown duration.\n");
        duration = SD_ASS_UNKNOWN_DURATION_MS / 1000.0;
    }
    for (int i = 0; events[i]; i++) {
        struct demux_packet *ev = new_demux_packet_from(nullptr, events[i], strlen(events[i]));
        if (!ev)
            continue;
        ev->pts = pts;
        ev->duration = duration;
        filter_and_add(sd, ev);
        free_demux_packet(ev);
    }
    repair_unknown_durations(ctx);
}

static void decode(struct sd_instance *sd, struct demux_packet *packet)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    packet->subtitle_duration = packet->duration;
    if (ctx->is_converted) {
        decode_converted(sd, packet);
        return;
    }
    packet->seen = check_packet_seen(ctx, packet);
    filter_and_add(sd, packet);
}

static void reset(struct sd_instance *sd)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    if (sd->opts->sub_clear_on_seek || ctx->clear_once) {
        ass_flush_events(ctx->ass_track);
        ctx->num_seen_packets = 0;
        ctx->num_packets_animated = 0;
        sd->preload_ok = false;
        ctx->clear_once = false;
    }
    if (ctx->converter)
        lavc_conv_reset(ctx->converter);
}

void sd_ass_enable_output(struct sd_instance *sd, bool enable)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    if (enable) {
        create_renderer(sd, ctx);
    } else if (ctx->ass_renderer) {
        ass_renderer_done(ctx->ass_renderer);
        ctx->ass_renderer = nullptr;
    }
}

static void uninit(struct sd_instance *sd)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    filters_destroy(ctx);
    if (ctx->converter)
        lavc_conv_uninit(ctx->converter);
    assobjects_destroy(ctx);
}

static int control(struct sd_instance *sd, enum sd_ctrl cmd, void *arg)
{
    struct sd_ass_priv *ctx = (struct sd_ass_priv *)sd->priv;
    switch (cmd) {
    case SD_CTRL_SUB_STEP: {
        double *a = (double *)arg;
        long long d = ass_step_sub(ctx->ass_track, llrint(a[0] * 1000), (int)a[1]);
        if (!d)
            return CONTROL_FALSE;
        a[0] += d / 1000.0 + 0.01;
        return CONTROL_OK;
    }
    case SD_CTRL_SET_VIDEO_SHOWN:
        ctx->check_animated = *(bool *)arg;
        return CONTROL_OK;
    case SD_CTRL_SET_VIDEO_PARAMS:
        ctx->video_params = *(struct qv_image_params *)arg;
        return CONTROL_OK;
    case SD_CTRL_UPDATE_OPTS: {
        uint64_t flags = *(uint64_t *)arg;
        if (flags & UPDATE_SUB_FILTERS) {
            filters_init(sd);
            ctx->clear_once = true;
            reset(sd);
        }
        if (flags & UPDATE_SUB_HARD) {
            ctx->clear_once = true;
            reset(sd);
            assobjects_destroy(ctx);
            assobjects_init(sd);
        }
        ctx->configured = false;
        return CONTROL_OK;
    }
    default:
        return CONTROL_UNKNOWN;
    }
}

const struct sd_functions sd_ass = {
    .name = "ass",
    .accept_packets_in_advance = true,
    .init = init,
    .decode = decode,
    .reset = reset,
    .select = sd_ass_enable_output,
    .uninit = uninit,
    .accepts_packet = nullptr,
    .control = control,
    .get_bitmaps = sd_ass_get_bitmaps,
    .get_text = sd_ass_get_text,
    .get_times = sd_ass_get_times,
};
