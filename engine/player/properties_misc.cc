// Properties describing the build, the libraries, the commands, keys and
// profiles, and the environment: working directory, terminal size, resume
// directory, clipboard and menu data.
#include <string.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}
#include <ass/ass.h>

#include "common/codecs.h"
#include "filters/f_decoder_wrapper.h"
#include "input/cmd.h"
#include "input/input.h"
#include "input/key_names.h"
#include "misc/node.h"
#include "options/m_config_frontend.h"
#include "options/m_config_profiles.h"
#include "osdep/terminal.h"
#include "player/clipboard.h"
#include "player/command.h"
#include "player/core.h"
#include "player/properties.h"
#include "player/properties_params.h"
#include "player/resume.h"
#include "player/version.h"
#include "stream/stream.h"
#include "video/out/vo.h"

static QVContext *qv_ctx(void *ctx)
{
    return (QVContext *)ctx;
}

// A read-only node made by fill on GET; GET_TYPE node.
static int node_ro(int action, void *arg, void (*fill)(QVContext *, qov_node *), QVContext *qvctx)
{
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    }
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    fill(qvctx, (qov_node *)arg);
    return PROP_RESULT_OK;
}

static int string_list_ro(int action, void *arg, char **list)
{
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_string_list};
    } else if (action == PROP_ACTION_GET) {
        *(char ***)arg = list;
        return PROP_RESULT_OK;
    }
    ta_free(list);
    return action == PROP_ACTION_GET_TYPE ? PROP_RESULT_OK : PROP_RESULT_NOT_IMPLEMENTED;
}

static void add_codec_entries(qov_node *array, const qv_decoder_list *list)
{
    for (int n = 0; list && n < list->num_entries; n++) {
        qov_node *item = node_array_add(array, QOV_FORMAT_NODE_MAP);
        node_map_add_string(item, "codec", list->entries[n].codec);
        node_map_add_string(item, "driver", list->entries[n].decoder);
        node_map_add_string(item, "description", list->entries[n].desc);
    }
}

static void fill_decoders(QVContext *, qov_node *dst)
{
    node_init(dst, QOV_FORMAT_NODE_ARRAY, nullptr);
    qv_decoder_list *video = video_decoder_list(), *audio = audio_decoder_list();
    add_codec_entries(dst, video);
    add_codec_entries(dst, audio);
    ta_free(video);
    ta_free(audio);
}

static void fill_encoders(QVContext *, qov_node *dst)
{
    node_init(dst, QOV_FORMAT_NODE_ARRAY, nullptr);
    qv_decoder_list *list = ta_xnew(nullptr, qv_decoder_list);
    qv_add_lavc_encoders(list);
    add_codec_entries(dst, list);
    ta_free(list);
}

static void fill_command_args(qov_node *args, const qv_cmd_def *cmd)
{
    for (int n = 0; n < QV_CMD_DEF_MAX_ARGS && cmd->args[n].type; n++) {
        const m_option *a = &cmd->args[n];
        qov_node *item = node_array_add(args, QOV_FORMAT_NODE_MAP);
        node_map_add_string(item, "name", a->name);
        node_map_add_string(item, "type", a->type->name);
        node_map_add_flag(item, "optional", a->defval || (a->flags & OPTF_OPTIONAL_PARAM));
    }
}

static void fill_commands(QVContext *, qov_node *dst)
{
    node_init(dst, QOV_FORMAT_NODE_ARRAY, nullptr);
    for (const qv_cmd_def *cmd = qv_cmds; cmd->name; cmd++) {
        qov_node *item = node_array_add(dst, QOV_FORMAT_NODE_MAP);
        node_map_add_string(item, "name", cmd->name);
        fill_command_args(node_map_add(item, "args", QOV_FORMAT_NODE_ARRAY), cmd);
        node_map_add_flag(item, "vararg", cmd->vararg);
    }
}

static void fill_profiles(QVContext *qvctx, qov_node *dst)
{
    *dst = m_config_get_profiles(qvctx->option_config);
}

static void fill_bindings(QVContext *qvctx, qov_node *dst)
{
    qv_input_get_bindings(qvctx->input, nullptr, dst);
}

static int prop_node_list(void *ctx, m_property *prop, int action, void *arg)
{
    return node_ro(action, arg, (void (*)(QVContext *, qov_node *))prop->priv, qv_ctx(ctx));
}

static int prop_demuxer_lavf_list(void *, m_property *, int action, void *arg)
{
    char **list = nullptr;
    int num = 0;
    void *it = nullptr;
    while (const AVInputFormat *f = av_demuxer_iterate(&it))
        QV_TARRAY_APPEND(nullptr, list, num, ta_xstrdup(list, f->name));
    QV_TARRAY_APPEND(nullptr, list, num, nullptr);
    return string_list_ro(action, arg, list);
}

static int prop_protocol_list(void *, m_property *, int action, void *arg)
{
    return string_list_ro(action, arg, stream_get_proto_list(false));
}

static int prop_input_key_list(void *, m_property *, int action, void *arg)
{
    return string_list_ro(action, arg, qv_get_key_list(nullptr));
}

static int prop_const_string(void *, m_property *prop, int action, void *arg)
{
    return m_property_strdup_ro(action, arg, (const char *)prop->priv);
}

static int prop_ffmpeg_version(void *, m_property *, int action, void *arg)
{
    return m_property_strdup_ro(action, arg, av_version_info());
}

static int prop_libass_version(void *, m_property *, int action, void *arg)
{
    return m_property_int64_ro(action, arg, ass_library_version());
}

static int prop_working_directory(void *, m_property *, int action, void *arg)
{
    if (action == PROP_ACTION_GET_TYPE)
        return m_property_strdup_ro(action, arg, "");
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    char *dir = getcwd(nullptr, 0);
    if (!dir)
        return PROP_RESULT_ERROR;
    int r = m_property_strdup_ro(action, arg, dir);
    free(dir);
    return r;
}

static int prop_watch_later_dir(void *ctx, m_property *, int action, void *arg)
{
    char *dir = qv_get_playback_resume_dir(nullptr, qv_ctx(ctx));
    int r = m_property_strdup_ro(action, arg, dir);
    ta_free(dir);
    return r;
}

static int prop_term_size(void *, m_property *, int action, void *arg)
{
    int w = -1, h = -1;
    terminal_get_size(&w, &h);
    if (w < 0 || h < 0)
        return PROP_RESULT_UNAVAILABLE;
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&map, "w", w);
    node_map_add_int64(&map, "h", h);
    return qv_property_node_map(action, arg, &map);
}

static int prop_ambient_light(void *ctx, m_property *, int action, void *arg)
{
    vo *out = qv_ctx(ctx)->video_out;
    double lux = 0;
    if (!out || vo_control(out, VO_CTRL_GET_AMBIENT_LUX, &lux) != VO_RES_TRUE)
        return PROP_RESULT_UNAVAILABLE;
    return m_property_double_ro(action, arg, lux);
}

// Moves the payload of a stored node under the command state.
static void keep_in_state(qov_node *node, command_ctx *cmd)
{
    if (node->format == QOV_FORMAT_STRING)
        ta_set_parent(node->u.string, cmd);
    else if (node->format == QOV_FORMAT_NODE_ARRAY || node->format == QOV_FORMAT_NODE_MAP)
        ta_set_parent(node->u.list, cmd);
    else if (node->format == QOV_FORMAT_BYTE_ARRAY)
        ta_set_parent(node->u.ba, cmd);
}

static int prop_menu_data(void *ctx, m_property *, int action, void *arg)
{
    QVContext *qvctx = qv_ctx(ctx);
    command_ctx *cmd = qvctx->command_ctx;
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
    case PROP_ACTION_GET_NODE:
        *(qov_node *)arg = {};
        m_option_type_node.copy(nullptr, arg, &cmd->menu_data);
        return PROP_RESULT_OK;
    case PROP_ACTION_SET:
    case PROP_ACTION_SET_NODE:
        m_option_type_node.copy(nullptr, &cmd->menu_data, arg);
        keep_in_state(&cmd->menu_data, cmd);
        qv_notify_property(qvctx, "menu-data");
        if (qvctx->video_out)
            vo_control(qvctx->video_out, VO_CTRL_UPDATE_MENU, &cmd->menu_data);
        return PROP_RESULT_OK;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

const m_property qv_misc_properties[] = {
    {.name = "ambient-light", .call = prop_ambient_light},
    {.name = "working-directory", .call = prop_working_directory},
    {.name = "current-watch-later-dir", .call = prop_watch_later_dir},
    {.name = "protocol-list", .call = prop_protocol_list},
    {.name = "decoder-list", .call = prop_node_list, .priv = (void *)fill_decoders},
    {.name = "encoder-list", .call = prop_node_list, .priv = (void *)fill_encoders},
    {.name = "demuxer-lavf-list", .call = prop_demuxer_lavf_list},
    {.name = "input-key-list", .call = prop_input_key_list},
    {.name = "qov-version", .call = prop_const_string, .priv = (void *)qv_version_text},
    {.name = "qov-configuration", .call = prop_const_string, .priv = (void *)qv_configuration_text},
    {.name = "ffmpeg-version", .call = prop_ffmpeg_version},
    {.name = "libass-version", .call = prop_libass_version},
    {.name = "platform", .call = prop_const_string, .priv = (void *)"darwin"},
    {.name = "profile-list", .call = prop_node_list, .priv = (void *)fill_profiles},
    {.name = "command-list", .call = prop_node_list, .priv = (void *)fill_commands},
    {.name = "input-bindings", .call = prop_node_list, .priv = (void *)fill_bindings},
    {.name = "menu-data", .call = prop_menu_data},
    {.name = "term-size", .call = prop_term_size},
    {},
};
