// Properties of the video output and its window: display size and rates,
// window id, focus and scale, render passes, the OSD size and its control
// sequences, and the pointer position.
#include <math.h>
#include <string.h>

#include "filters/f_output_chain.h"
#include "input/input.h"
#include "misc/node.h"
#include "options/options.h"
#include "player/command.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/properties.h"
#include "player/properties_params.h"
#include "sub/osd.h"
#include "video/out/gpu/video.h"
#include "video/out/vo.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

static vo *ctx_vo(void *ctx)
{
    return qv_ctx(ctx)->video_out;
}

// display-width and display-height: one half of the display resolution.
static int prop_display_res(void *ctx, m_property *prop, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    int res[2] = {0};
    if (!out || vo_control(out, VO_CTRL_GET_DISPLAY_RES, res) != VO_RES_TRUE)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int_ro(action, arg, res[prop->priv ? 1 : 0]);
}

static int prop_window_id(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    int64_t id = 0;
    if (!out || vo_control(out, VO_CTRL_GET_WINDOW_ID, &id) != VO_RES_TRUE)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int64_ro(action, arg, id);
}

static int prop_display_swapchain(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    void *chain = out ? vo_get_display_swapchain(out) : nullptr;
    if (!chain)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_int64_ro(action, arg, (int64_t)(intptr_t)chain);
}

// The size one window pixel per video pixel needs, or false.
static bool unscaled_window_size(QVContext *qvctx, vo *out, int *w, int *h)
{
    qv_image_params p = qvctx->vo_chain ? qvctx->vo_chain->filter->output_params : qv_image_params{};
    const m_geometry *crop = &out->opts->video_crop;
    if (crop->xy_valid || (crop->wh_valid && (crop->w > 0 || crop->h > 0)))
        m_rect_apply(&p.crop, p.w, p.h, crop);
    qv_image_params_get_dsize(&p, w, h);
    if (*w < 1 || *h < 1)
        return false;
    if (p.rotate % 180 == 90 && (out->driver->caps & VO_CAPS_ROTATE_90)) {
        int t = *w;
        *w = *h;
        *h = t;
    }
    double par = out->monitor_par > 0 ? out->monitor_par : 1; // not known yet: square
    if (par < 1)
        *h = (int)fmin(fmax(*h / par, 1), 16000);
    else
        *w = (int)fmin(fmax(*w * par, 1), 16000);
    return true;
}

static int prop_current_window_scale(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    vo *out = qvctx->video_out;
    int w, h;
    if (!out || !unscaled_window_size(qvctx, out, &w, &h))
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_double};
        return PROP_RESULT_OK;
    }
    if (action == PROP_ACTION_SET) {
        double scale = *(double *)arg;
        int size[2] = {(int)(w * scale), (int)(h * scale)};
        if (size[0] <= 0 || size[1] <= 0)
            return PROP_RESULT_INVALID_FORMAT;
        vo_control(out, VO_CTRL_SET_WINDOW_SIZE, size);
        return PROP_RESULT_OK;
    }
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    int win[2] = {0};
    if (vo_control(out, VO_CTRL_GET_WINDOW_SIZE, win) != VO_RES_TRUE || win[0] < 1 || win[1] < 1)
        return PROP_RESULT_UNAVAILABLE;
    *(double *)arg = ((double)win[0] / w + (double)win[1] / h) / 2;
    return PROP_RESULT_OK;
}

static int prop_vo_configured(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    return m_property_bool_ro(action, arg, out && out->config_ok);
}

static void add_passes(qov_node *map, const char *key, const qv_frame_perf &f)
{
    qov_node *list = node_map_add(map, key, QOV_FORMAT_NODE_ARRAY);
    for (int n = 0; n < f.count; n++) {
        const qv_pass_perf &p = f.perf[n];
        qov_node *pass = node_array_add(list, QOV_FORMAT_NODE_MAP);
        node_map_add_string(pass, "desc", f.desc[n]);
        node_map_add_int64(pass, "last", (int64_t)p.last);
        node_map_add_int64(pass, "avg", (int64_t)p.avg);
        node_map_add_int64(pass, "peak", (int64_t)p.peak);
        node_map_add_int64(pass, "count", (int64_t)p.count);
        qov_node *samples = node_map_add(pass, "samples", QOV_FORMAT_NODE_ARRAY);
        for (uint64_t i = 0; i < p.count && i < 256; i++)
            node_array_add(samples, QOV_FORMAT_INT64)->u.int64 = (int64_t)p.samples[i];
    }
}

static void print_passes(char **text, const qv_frame_perf &f)
{
    for (int n = 0; n < f.count; n++) {
        const qv_pass_perf &p = f.perf[n];
        ta_asprintf_append(text, "- %s: last %dus avg %dus peak %dus\n", f.desc[n], (int)(p.last / 1000),
                           (int)(p.avg / 1000), (int)(p.peak / 1000));
    }
}

static int prop_vo_passes(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    if (!out)
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    }
    if (action != PROP_ACTION_GET && action != PROP_ACTION_PRINT)
        return PROP_RESULT_NOT_IMPLEMENTED;
    perf_data *data = ta_xnew(nullptr, perf_data);
    int r = PROP_RESULT_OK;
    if (vo_control(out, VO_CTRL_PERFORMANCE_DATA, data) != VO_RES_TRUE) {
        r = PROP_RESULT_UNAVAILABLE;
    } else if (action == PROP_ACTION_GET) {
        qov_node *map = (qov_node *)arg;
        node_init(map, QOV_FORMAT_NODE_MAP, nullptr);
        add_passes(map, "fresh", data->fresh);
        add_passes(map, "redraw", data->redraw);
    } else {
        char *text = ta_xstrdup(nullptr, "fresh:\n");
        print_passes(&text, data->fresh);
        ta_asprintf_append(&text, "\nredraw:\n");
        print_passes(&text, data->redraw);
        *(char **)arg = text;
    }
    ta_free(data);
    return r;
}

static int prop_current_vo(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    return out ? m_property_strdup_ro(action, arg, out->driver->name) : PROP_RESULT_UNAVAILABLE;
}

static int prop_current_gpu_context(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    return out && out->context_name ? m_property_strdup_ro(action, arg, out->context_name) : PROP_RESULT_UNAVAILABLE;
}

static int prop_focused(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    bool focused = false;
    if (!out || vo_control(out, VO_CTRL_GET_FOCUSED, &focused) != VO_RES_TRUE)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_bool_ro(action, arg, focused);
}

static int prop_display_names(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    if (!out)
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_string_list};
        return PROP_RESULT_OK;
    }
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    char **names = nullptr;
    if (vo_control(out, VO_CTRL_GET_DISPLAY_NAMES, &names) != VO_RES_TRUE)
        return PROP_RESULT_UNAVAILABLE;
    *(char ***)arg = names;
    return PROP_RESULT_OK;
}

static int prop_display_fps(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    double fps = out ? vo_get_display_fps(out) : 0;
    if (action == PROP_ACTION_GET && fps <= 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, fps);
}

static int prop_estimated_display_fps(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    double interval = out ? vo_get_estimated_vsync_interval(out) : 0;
    if (interval <= 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, 1.0 / (interval / 1e9));
}

static int prop_vsync_jitter(void *ctx, m_property *, int action, void *arg)
{
    vo *out = ctx_vo(ctx);
    double jitter = out ? vo_get_estimated_vsync_jitter(out) : -1;
    if (jitter < 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, jitter);
}

// Asked from the output once; cleared again by a window-state change.
static int prop_display_hidpi_scale(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    command_ctx *cmd = qvctx->command_ctx;
    if (!qvctx->video_out)
        return PROP_RESULT_UNAVAILABLE;
    if (cmd->cached_window_scale == 0) {
        double scale = 0;
        int r = vo_control(qvctx->video_out, VO_CTRL_GET_HIDPI_SCALE, &scale);
        cmd->cached_window_scale = r == VO_RES_TRUE && scale != 0 ? scale : -1;
    }
    if (cmd->cached_window_scale < 0)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, cmd->cached_window_scale);
}

static int prop_osd_dimensions(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    osd_res res = qvctx->video_out && qvctx->video_out->config_ok ? osd_get_vo_res(qvctx->osd) : osd_res{};
    double par = res.display_par ? res.display_par : 1;
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    qv_node_fields f = {&map, qv_property_node_map_key(action, arg)};
    f.i64("w", res.w);
    f.i64("h", res.h);
    f.dbl("par", res.display_par);
    f.dbl("aspect", res.w / (double)(res.h > 1 ? res.h : 1) / par);
    f.i64("mt", res.mt);
    f.i64("mb", res.mb);
    f.i64("ml", res.ml);
    f.i64("mr", res.mr);
    return qv_property_node_map(action, arg, &map);
}

static int prop_osd_ass_cc(void *, m_property *, int action, void *arg)
{
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_string(&map, "0", "\xc2\x92" "a0");
    node_map_add_string(&map, "1", "\xc2\x92" "a1");
    return qv_property_node_map(action, arg, &map);
}

static int prop_osd_sym_cc(void *ctx, m_property *, int action, void *arg)
{
    char text[20];
    get_current_osd_sym(qv_ctx(ctx), text, sizeof(text));
    return m_property_strdup_ro(action, arg, text);
}

static int prop_term_clip_cc(void *, m_property *, int action, void *arg)
{
    return m_property_strdup_ro(action, arg, "\xc2\x92" "t0");
}

static int prop_mouse_pos(void *ctx, m_property *, int action, void *arg)
{
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    }
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    qv_input_ctx *input = qv_ctx(ctx)->input;
    int x = 0, y = 0;
    qv_input_get_mouse_pos(input, &x, &y);
    qov_node *map = (qov_node *)arg;
    node_init(map, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(map, "x", x);
    node_map_add_int64(map, "y", y);
    node_map_add_flag(map, "hover", qv_input_get_mouse_hover(input));
    return PROP_RESULT_OK;
}

// sub-pos and secondary-sub-pos: two decimals and a percent sign.
static int prop_sub_pos(void *ctx, m_property *prop, int action, void *arg)
{
    if (action != PROP_ACTION_PRINT && action != PROP_ACTION_FIXED_LEN_PRINT)
        return qv_property_generic_option(ctx, prop, action, arg);
    float v = 0;
    int r = qv_property_generic_option(ctx, prop, PROP_ACTION_GET, &v);
    if (r == PROP_RESULT_OK)
        *(char **)arg = qv_format_double(nullptr, v, 2, false, true, action != PROP_ACTION_FIXED_LEN_PRINT);
    return r;
}

const m_property qv_display_properties[] = {
    {.name = "display-width", .call = prop_display_res},
    {.name = "display-height", .call = prop_display_res, .priv = (void *)"h"},
    {.name = "window-id", .call = prop_window_id},
    {.name = "display-swapchain", .call = prop_display_swapchain},
    {.name = "current-window-scale", .call = prop_current_window_scale},
    {.name = "vo-configured", .call = prop_vo_configured},
    {.name = "vo-passes", .call = prop_vo_passes},
    {.name = "current-vo", .call = prop_current_vo},
    {.name = "current-gpu-context", .call = prop_current_gpu_context},
    {.name = "focused", .call = prop_focused},
    {.name = "display-names", .call = prop_display_names},
    {.name = "display-fps", .call = prop_display_fps},
    {.name = "estimated-display-fps", .call = prop_estimated_display_fps},
    {.name = "vsync-jitter", .call = prop_vsync_jitter},
    {.name = "display-hidpi-scale", .call = prop_display_hidpi_scale},
    {.name = "osd-dimensions", .call = prop_osd_dimensions},
    {.name = "osd-sym-cc", .call = prop_osd_sym_cc},
    {.name = "osd-ass-cc", .call = prop_osd_ass_cc},
    {.name = "term-clip-cc", .call = prop_term_clip_cc},
    {.name = "mouse-pos", .call = prop_mouse_pos},
    {.name = "sub-pos", .call = prop_sub_pos, .is_option = true},
    {.name = "secondary-sub-pos", .call = prop_sub_pos, .is_option = true},
    {},
};
