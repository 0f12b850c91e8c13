// Properties of the audio devices, the video frame on screen, the
// deinterlacer and the player's statistics.
#include <math.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/timecode.h>
}

#include "audio/out/ao.h"
#include "common/stats.h"
#include "filters/f_output_chain.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/hwdec_devices.h"
#include "misc/node.h"
#include "options/options.h"
#include "player/command.h"
#include "player/command_outputs.h"
#include "player/play.h"
#include "player/properties.h"
#include "player/properties_params.h"
#include "video/image.h"
#include "video/out/vo.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

// The device list, with the watcher made on first use.
static ao_device_list *device_list(QVContext *qvctx)
{
    command_ctx *cmd = qvctx->command_ctx;
    if (!cmd->hotplug)
        cmd->hotplug = ao_hotplug_create(qvctx->global, qv_wakeup_core_cb, qvctx);
    return ao_hotplug_get_device_list(cmd->hotplug, qvctx->ao);
}

void handle_command_updates(QVContext *qvctx)
{
    // The device list is read again on the next read; observers hear of it.
    command_ctx *cmd = qvctx->command_ctx;
    if (cmd->hotplug && ao_hotplug_check_update(cmd->hotplug))
        qv_notify_property(qvctx, "audio-device-list");
    cache_dump_poll(qvctx);
}

static int device_item(int index, int action, void *arg, void *ctx)
{
    ao_device_desc *d = &((ao_device_list *)ctx)->devices[index];
    m_sub_property props[] = {
        {.name = "name", .type = {.type = &m_option_type_string}, .value = {.str = (char *)d->name}},
        {.name = "description", .type = {.type = &m_option_type_string}, .value = {.str = (char *)d->desc}},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

static int prop_audio_device_list(void *ctx, m_property *, int action, void *arg)
{
    ao_device_list *list = device_list(qv_ctx(ctx));
    return m_property_read_list(action, arg, list->num_devices, device_item, list);
}

static int prop_audio_device(void *ctx, m_property *prop, int action, void *arg)
{
    if (action != PROP_ACTION_PRINT)
        return qv_property_generic_option(ctx, prop, action, arg);
    char *name = nullptr;
    if (qv_property_generic_option(ctx, prop, PROP_ACTION_GET, &name) != PROP_RESULT_OK)
        return PROP_RESULT_ERROR;
    ao_device_list *list = device_list(qv_ctx(ctx));
    int r = PROP_RESULT_NOT_IMPLEMENTED; // not listed: the option type prints it
    for (int n = 0; n < list->num_devices; n++) {
        if (name && strcmp(list->devices[n].name, name) == 0) {
            const char *desc = list->devices[n].desc;
            *(char **)arg = ta_xstrdup(nullptr, desc ? desc : "?");
            r = PROP_RESULT_OK;
            break;
        }
    }
    ta_free(name);
    return r;
}

static int prop_deinterlace_active(void *ctx, m_property *, int action, void *arg)
{
    vo_chain *vo_c = qv_ctx(ctx)->vo_chain;
    if (!vo_c)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_bool_ro(action, arg, qv_output_chain_deinterlace_active(vo_c->filter));
}

static int prop_perf_info(void *ctx, m_property *, int action, void *arg)
{
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    }
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    stats_global_query(qv_ctx(ctx)->global, (qov_node *)arg);
    return PROP_RESULT_OK;
}

// Time codes of the frame's side data, else one estimated from the position.
static void add_timecodes(QVContext *qvctx, qv_image *img, qov_node *map)
{
    char gop[AV_TIMECODE_STR_SIZE] = "", smpte[AV_TIMECODE_STR_SIZE] = "", estimated[AV_TIMECODE_STR_SIZE] = "";
    double fps = qvctx->vo_chain && qvctx->vo_chain->track && qvctx->vo_chain->track->dec
                     ? qv_decoder_wrapper_get_container_fps(qvctx->vo_chain->track->dec)
                     : 0;
    AVRational rate = av_d2q(fps, INT32_MAX);
    for (int n = 0; n < img->num_ff_side_data; n++) {
        qv_ff_side_data *sd = &img->ff_side_data[n];
        if (sd->type == AV_FRAME_DATA_GOP_TIMECODE && sd->buf->size >= (int)sizeof(int64_t))
            av_timecode_make_mpeg_tc_string(gop, *(int64_t *)sd->buf->data);
        if (sd->type == AV_FRAME_DATA_S12M_TIMECODE && qvctx->vo_chain && sd->buf->size >= 8)
            av_timecode_make_smpte_tc_string2(smpte, rate, ((uint32_t *)sd->buf->data)[1], 0, 0);
    }
    int whole = (int)lrint(fps);
    if (!smpte[0] && qvctx->vo_chain && whole) {
        double len = get_time_length(qvctx);
        double frames = qvctx->demuxer && len >= 0 && fps > 0 ? trunc(len * fps) : -1;
        double pos = get_current_time(qvctx) != QV_NOPTS_VALUE && len > 0 ? get_current_time(qvctx) / len : 0;
        AVTimecode tc;
        if (av_timecode_init(&tc, rate, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr) == 0)
            av_timecode_make_string(&tc, estimated, (int)lrint(pos * frames));
    }
    const char *fields[][2] = {{"gop-timecode", gop}, {"smpte-timecode", smpte}, {"estimated-smpte-timecode", estimated}};
    for (auto &f : fields) {
        if (f[1][0])
            node_map_add_string(map, f[0], f[1]);
    }
}

static int prop_video_frame_info(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->video_out)
        return PROP_RESULT_UNAVAILABLE;
    qv_image *img = vo_get_current_frame(qvctx->video_out);
    if (!img)
        return PROP_RESULT_UNAVAILABLE;
    static const char *const pict_types[] = {nullptr, "I", "P", "B"};
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    if (img->pict_type >= 1 && img->pict_type <= 3)
        node_map_add_string(&map, "picture-type", pict_types[img->pict_type]);
    node_map_add_flag(&map, "interlaced", img->fields & QV_FIELD_INTERLACED);
    node_map_add_flag(&map, "tff", img->fields & QV_FIELD_TOP_FIRST);
    node_map_add_flag(&map, "repeat", img->fields & QV_FIELD_REPEAT_FIRST);
    add_timecodes(qvctx, img, &map);
    qv_image_unrefp(&img);
    return qv_property_node_map(action, arg, &map);
}

static int prop_hwdec_interop(void *ctx, m_property *, int action, void *arg)
{
    vo *out = qv_ctx(ctx)->video_out;
    if (!out || !out->hwdec_devs)
        return PROP_RESULT_UNAVAILABLE;
    char *names = hwdec_devices_get_names(out->hwdec_devs);
    int r = m_property_strdup_ro(action, arg, names ? names : "");
    ta_free(names);
    return r;
}

const m_property qv_device_properties[] = {
    {.name = "hwdec-interop", .call = prop_hwdec_interop},
    {.name = "audio-device-list", .call = prop_audio_device_list},
    {.name = "audio-device", .call = prop_audio_device, .is_option = true},
    {.name = "deinterlace-active", .call = prop_deinterlace_active},
    {.name = "perf-info", .call = prop_perf_info},
    {.name = "video-frame-info", .call = prop_video_frame_info},
    {},
};
