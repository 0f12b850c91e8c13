// Properties of the audio and video chains: formats at each stage, volume
// and delay texts, the audio output's own volume and mute, the hardware
// decoding state, the aspect override and the filter lists.
#include <math.h>
#include <string.h>

#include "audio/aframe.h"
#include "audio/out/ao.h"
#include "common/common.h"
#include "demux/stheader.h"
#include "filters/f_decoder_wrapper.h"
#include "filters/f_output_chain.h"
#include "misc/node.h"
#include "options/m_option_obj_settings.h"
#include "options/options.h"
#include "player/play.h"
#include "player/properties.h"
#include "player/properties_params.h"
#include "video/out/vo.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

// An option-backed row whose PRINT is fmt of the option's value x scale.
static int print_option_scaled(void *ctx, m_property *prop, int action, void *arg, const char *fmt, double scale)
{
    if (action != PROP_ACTION_PRINT)
        return qv_property_generic_option(ctx, prop, action, arg);
    float v = 0;
    int r = qv_property_generic_option(ctx, prop, PROP_ACTION_GET, &v);
    if (r != PROP_RESULT_OK)
        return r;
    *(char **)arg = ta_xasprintf(nullptr, fmt, v * scale);
    return PROP_RESULT_OK;
}

static int prop_mixer_active(void *ctx, m_property *, int action, void *arg)
{
    return m_property_bool_ro(action, arg, qv_ctx(ctx)->ao != nullptr);
}

static int prop_volume(void *ctx, m_property *prop, int action, void *arg)
{
    QVOpts *o = qv_ctx(ctx)->opts;
    if (action == PROP_ACTION_GET_CONSTRICTED_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_float, .min = 0, .max = o->softvol_max};
        return PROP_RESULT_OK;
    }
    return print_option_scaled(ctx, prop, action, arg, "%.f", 1);
}

static int prop_volume_gain(void *ctx, m_property *prop, int action, void *arg)
{
    QVOpts *o = qv_ctx(ctx)->opts;
    if (action == PROP_ACTION_GET_CONSTRICTED_TYPE) {
        *(m_option *)arg =
            (m_option){.type = &m_option_type_float, .min = o->softvol_gain_min, .max = o->softvol_gain_max};
        return PROP_RESULT_OK;
    }
    return print_option_scaled(ctx, prop, action, arg, "%.1f", 1);
}

// audio-delay, sub-delay and secondary-sub-delay: milliseconds.
static int prop_delay_ms(void *ctx, m_property *prop, int action, void *arg)
{
    return print_option_scaled(ctx, prop, action, arg, "%.f ms", 1000);
}

static int prop_sub_speed(void *ctx, m_property *prop, int action, void *arg)
{
    return print_option_scaled(ctx, prop, action, arg, "%4.1f%%", 100);
}

// ao-volume and ao-mute: requests to the audio output itself.
static int prop_ao_control(void *ctx, m_property *prop, int action, void *arg)
{
    ao *out = qv_ctx(ctx)->ao;
    if (!out)
        return PROP_RESULT_NOT_IMPLEMENTED;
    bool mute = prop->priv != nullptr;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = mute ? (m_option){.type = &m_option_type_bool}
                                : (m_option){.type = &m_option_type_float, .min = 0, .max = 100};
        return PROP_RESULT_OK;
    case PROP_ACTION_SET: {
        int r = ao_control(out, mute ? AOCONTROL_SET_MUTE : AOCONTROL_SET_VOLUME, arg);
        return r == CONTROL_OK ? PROP_RESULT_OK : PROP_RESULT_UNAVAILABLE;
    }
    case PROP_ACTION_GET:
    case PROP_ACTION_PRINT: {
        union {
            float volume;
            bool muted;
        } v = {};
        if (ao_control(out, mute ? AOCONTROL_GET_MUTE : AOCONTROL_GET_VOLUME, &v) != CONTROL_OK)
            return PROP_RESULT_UNAVAILABLE;
        if (action == PROP_ACTION_GET && mute)
            *(bool *)arg = v.muted;
        else if (action == PROP_ACTION_GET)
            *(float *)arg = v.volume;
        else if (!mute)
            *(char **)arg = ta_xasprintf(nullptr, "%.f", v.volume);
        else
            return PROP_RESULT_NOT_IMPLEMENTED;
        return PROP_RESULT_OK;
    }
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

static int answer_audio_format(int action, void *arg, qv_aframe *fmt)
{
    qov_node map;
    if (!qv_audio_format_map(&map, fmt, qv_property_node_map_key(action, arg)))
        return PROP_RESULT_UNAVAILABLE;
    return qv_property_node_map(action, arg, &map);
}

static int prop_audio_params(void *ctx, m_property *, int action, void *arg)
{
    ao_chain *ao_c = qv_ctx(ctx)->ao_chain;
    if (!ao_c)
        return PROP_RESULT_UNAVAILABLE;
    return answer_audio_format(action, arg, ao_c->filter->input_aformat);
}

static int prop_audio_out_params(void *ctx, m_property *, int action, void *arg)
{
    ao *out = qv_ctx(ctx)->ao;
    if (!out)
        return PROP_RESULT_UNAVAILABLE;
    int rate = 0, format = 0;
    qv_chmap channels = {};
    ao_get_format(out, &rate, &format, &channels);
    qv_aframe *fmt = qv_aframe_create();
    qv_aframe_set_format(fmt, format);
    qv_aframe_set_chmap(fmt, &channels);
    qv_aframe_set_rate(fmt, rate);
    int r = answer_audio_format(action, arg, fmt);
    ta_free(fmt);
    return r;
}

static int prop_current_ao(void *ctx, m_property *, int action, void *arg)
{
    ao *out = qv_ctx(ctx)->ao;
    return out ? m_property_strdup_ro(action, arg, ao_get_name(out)) : PROP_RESULT_UNAVAILABLE;
}

static int answer_image_params(int action, void *arg, const qv_image_params &p)
{
    qov_node map;
    if (!qv_image_params_map(&map, p, qv_property_node_map_key(action, arg)))
        return PROP_RESULT_UNAVAILABLE;
    return qv_property_node_map(action, arg, &map);
}

// Before the first frame: the size the stream declares.
static int declared_size(QVContext *qvctx, int action, void *arg)
{
    track *t = qvctx->current_track[0][TRACK_VIDEO];
    qv_codec_params *c = t && t->stream ? t->stream->codec : nullptr;
    if (!c || c->disp_w <= 0 || c->disp_h <= 0)
        return PROP_RESULT_UNAVAILABLE;
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&map, "w", c->disp_w);
    node_map_add_int64(&map, "h", c->disp_h);
    return qv_property_node_map(action, arg, &map);
}

static int prop_video_params(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    if (!qvctx->vo_chain)
        return PROP_RESULT_UNAVAILABLE;
    const qv_image_params &p = qvctx->vo_chain->filter->input_params;
    if (!p.imgfmt && !p.imgfmt_name)
        return declared_size(qvctx, action, arg);
    return answer_image_params(action, arg, p);
}

static int prop_video_dec_params(void *ctx, m_property *, int action, void *arg)
{
    vo_chain *vo_c = qv_ctx(ctx)->vo_chain;
    if (!vo_c || !vo_c->track || !vo_c->track->dec)
        return PROP_RESULT_UNAVAILABLE;
    qv_image_params p = {};
    qv_decoder_wrapper_get_video_dec_params(vo_c->track->dec, &p);
    return answer_image_params(action, arg, p);
}

static int prop_video_out_params(void *ctx, m_property *, int action, void *arg)
{
    vo *out = qv_ctx(ctx)->video_out;
    return out ? answer_image_params(action, arg, vo_get_current_params(out)) : PROP_RESULT_UNAVAILABLE;
}

static int prop_video_target_params(void *ctx, m_property *, int action, void *arg)
{
    vo *out = qv_ctx(ctx)->video_out;
    return out ? answer_image_params(action, arg, vo_get_target_params(out)) : PROP_RESULT_UNAVAILABLE;
}

static const char *aspect_override_text(double v, char *buf, size_t size)
{
    if (fabs(v - 2.35) <= 0.001)
        return "2.35:1";
    if (fabs(v - 16.0 / 9.0) <= 0.001)
        return "16:9";
    if (fabs(v - 1.6) <= 0.001)
        return "16:10";
    if (fabs(v - 4.0 / 3.0) <= 0.001)
        return "4:3";
    if (v < 0)
        return "Original";
    snprintf(buf, size, "%.3f", v);
    return buf;
}

static int prop_video_aspect_override(void *ctx, m_property *prop, int action, void *arg)
{
    if (action != PROP_ACTION_PRINT)
        return qv_property_generic_option(ctx, prop, action, arg);
    double v = 0;
    int r = qv_property_generic_option(ctx, prop, PROP_ACTION_GET, &v);
    if (r != PROP_RESULT_OK)
        return r;
    char buf[64];
    *(char **)arg = ta_xstrdup(nullptr, aspect_override_text(v, buf, sizeof(buf)));
    return PROP_RESULT_OK;
}

static int prop_hwdec_current(void *ctx, m_property *, int action, void *arg)
{
    track *t = qv_ctx(ctx)->current_track[0][TRACK_VIDEO];
    if (!t || !t->dec)
        return PROP_RESULT_UNAVAILABLE;
    // The name stays the decoder wrapper's (valid until its next query).
    char *name = nullptr;
    if (qv_decoder_wrapper_control(t->dec, DEC_CTRL_GET_HWDEC, &name) != CONTROL_OK)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_strdup_ro(action, arg, name && name[0] ? name : "no");
}

static char *print_filter_list(const m_obj_settings *list)
{
    char *res = ta_xstrdup(nullptr, "");
    for (int n = 0; list && list[n].name; n++) {
        ta_asprintf_append(&res, "%s [", list[n].name);
        for (int i = 0; list[n].attribs && list[n].attribs[i * 2]; i++)
            ta_asprintf_append(&res, "%s%s=%s", i ? " " : "", list[n].attribs[i * 2], list[n].attribs[i * 2 + 1]);
        ta_asprintf_append(&res, "]%s\n", list[n].enabled ? "" : " (disabled)");
    }
    if (!res[0])
        ta_asprintf_append(&res, "(empty)");
    return res;
}

static int prop_filter_list(void *ctx, m_property *prop, int action, void *arg)
{
    if (action != PROP_ACTION_PRINT)
        return qv_property_generic_option(ctx, prop, action, arg);
    QVOpts *o = qv_ctx(ctx)->opts;
    *(char **)arg = print_filter_list(prop->name[0] == 'v' ? o->vf_settings : o->af_settings);
    return PROP_RESULT_OK;
}

const m_property qv_av_properties[] = {
    {.name = "mixer-active", .call = prop_mixer_active},
    {.name = "volume", .call = prop_volume, .is_option = true},
    {.name = "volume-gain", .call = prop_volume_gain, .is_option = true},
    {.name = "ao-volume", .call = prop_ao_control},
    {.name = "ao-mute", .call = prop_ao_control, .priv = (void *)"mute"},
    {.name = "audio-delay", .call = prop_delay_ms, .is_option = true},
    {.name = "audio-params", .call = prop_audio_params},
    {.name = "audio-out-params", .call = prop_audio_out_params},
    {.name = "current-ao", .call = prop_current_ao},
    {.name = "video-params", .call = prop_video_params},
    {.name = "video-dec-params", .call = prop_video_dec_params},
    {.name = "video-out-params", .call = prop_video_out_params},
    {.name = "video-target-params", .call = prop_video_target_params},
    {.name = "video-aspect-override", .call = prop_video_aspect_override, .is_option = true},
    {.name = "hwdec-current", .call = prop_hwdec_current},
    {.name = "vf", .call = prop_filter_list, .is_option = true},
    {.name = "af", .call = prop_filter_list, .is_option = true},
    {.name = "sub-delay", .call = prop_delay_ms, .is_option = true},
    {.name = "secondary-sub-delay", .call = prop_delay_ms, .is_option = true},
    {.name = "sub-speed", .call = prop_sub_speed, .is_option = true},
    {},
};
