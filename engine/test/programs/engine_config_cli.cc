// Runs the option passes the way the player does: the command-line pre-pass,
// the configuration files, then the main pass; prints the resulting options
// and playlist (with per-file options) as JSON on stdout, with the lines
// logged up to the verbose level ("log": "<level>: <text>" each).
//
// Usage: engine_config_cli [CONFIG_FILE...] +++ [PLAYER ARGUMENTS...]
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "common/global.h"
#include "common/msg.h"
#include "misc/json.h"
#include "misc/node.h"
#include "options/m_config_frontend.h"
#include "options/m_config_profiles.h"
#include "options/options.h"
#include "options/parse_commandline.h"
#include "options/parse_configfile.h"
#include "player/playlist.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

struct Opts {
    int volume;
    bool mute;
    char *title;
    char **tags;
    int log_level;
    bool no_config;
    char *include;
    char **profile;
    char *show_profile;
};

const m_option rows[] = {
    {.name = "volume", .type = &m_option_type_int, .offset = offsetof(Opts, volume), .min = 0, .max = 100},
    {.name = "mute", .type = &m_option_type_bool, .offset = offsetof(Opts, mute)},
    {.name = "title", .type = &m_option_type_string, .offset = offsetof(Opts, title)},
    {.name = "tags", .type = &m_option_type_string_list, .offset = offsetof(Opts, tags)},
    {.name = "log-level", .type = &m_option_type_int, .flags = OPTF_PRE_PARSE, .offset = offsetof(Opts, log_level)},
    {.name = "no-config", .type = &m_option_type_bool, .flags = OPTF_PRE_PARSE | OPTF_NO_CONFIG_FILE,
     .offset = offsetof(Opts, no_config)},
    {.name = "include", .type = &m_option_type_string, .flags = OPTF_FILE, .offset = offsetof(Opts, include)},
    {.name = "profile", .type = &m_option_type_string_list, .offset = offsetof(Opts, profile)},
    {.name = "show-profile", .type = &m_option_type_string, .offset = offsetof(Opts, show_profile)},
    {.name = "v", .type = &m_option_type_dummy_flag, .offset = -1},
    {.name = "{", .type = &m_option_type_dummy_flag, .offset = -1},
    {.name = "}", .type = &m_option_type_dummy_flag, .offset = -1},
    {.name = "playlist", .type = &m_option_type_string, .offset = -1},
    {},
};
const m_sub_options root = {.opts = rows, .size = sizeof(Opts)};

int include_file(void *ctx, char *filename, int flags)
{
    m_config *config = (m_config *)ctx;
    if (!m_config_parse_config_file(config, nullptr, filename, nullptr, flags))
        fprintf(stderr, "cannot read %s\n", filename);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    int split = 1;
    while (split < argc && strcmp(argv[split], "+++") != 0)
        split++;
    char **player_args = split < argc ? argv + split + 1 : argv + argc;

    qv_time_init();
    qov_global global = {};
    qv_msg_init(&global);
    QVOpts log_opts = {};
    log_opts.use_terminal = false;
    qv_msg_update_msglevels(&global, &log_opts);
    qv_log_buffer *log_lines = qv_msg_log_buffer_new(&global, 10000, QV_MSGL_V, nullptr, nullptr);

    m_config *config = m_config_new(nullptr, global.log, &root);
    config->includefunc = include_file;
    config->includefunc_ctx = config;
    config->use_profiles = true;
    config->is_toplevel = true;

    int verbose = 0;
    m_config_preparse_command_line(config, &global, &verbose, player_args);
    Opts *opts = (Opts *)config->optstruct;
    int files_read = 0;
    if (!opts->no_config) {
        for (int n = 1; n < split; n++)
            files_read += m_config_parse_config_file(config, &global, argv[n], nullptr, 0);
    }
    playlist *pl = playlist_new(nullptr);
    int result = m_config_parse_qv_command_line(config, pl, &global, player_args);

    qov_node out;
    node_init(&out, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&out, "result", result);
    node_map_add_int64(&out, "verbose", verbose);
    node_map_add_int64(&out, "files_read", files_read);
    qov_node *values = node_map_add(&out, "options", QOV_FORMAT_NODE_MAP);
    for (int n = 0; n < config->num_opts; n++) {
        m_config_option *co = &config->opts[n];
        if (!co->data || !co->opt->type->print)
            continue;
        char *s = co->opt->type->print(co->opt, co->data);
        node_map_add_string(values, co->name, s ? s : "");
        ta_free(s);
    }
    qov_node *files = node_map_add(&out, "playlist", QOV_FORMAT_NODE_ARRAY);
    for (int n = 0; n < pl->num_entries; n++) {
        playlist_entry *e = pl->entries[n];
        qov_node *entry = node_array_add(files, QOV_FORMAT_NODE_MAP);
        node_map_add_string(entry, "file", e->filename);
        qov_node *params = node_map_add(entry, "params", QOV_FORMAT_NODE_ARRAY);
        for (int i = 0; i < e->num_params; i++) {
            qov_node *param = node_array_add(params, QOV_FORMAT_NODE_MAP);
            node_map_add_bstr(param, "name", e->params[i].name);
            node_map_add_bstr(param, "value", e->params[i].value);
        }
    }
    qov_node profiles = m_config_get_profiles(config);
    qov_node *pnode = node_map_add(&out, "profiles", QOV_FORMAT_NONE);
    *pnode = profiles;

    qov_node *log = node_map_add(&out, "log", QOV_FORMAT_NODE_ARRAY);
    while (qv_log_buffer_entry *e = qv_msg_log_buffer_read(log_lines)) {
        qov_node *line = node_array_add(log, QOV_FORMAT_NONE);
        line->format = QOV_FORMAT_STRING;
        line->u.string = ta_xasprintf(log->u.list, "%s: %s", qv_log_levels[e->level], e->text);
        ta_free(e);
    }

    char *text = ta_xstrdup(nullptr, "");
    json_write(&text, &out);
    printf("%s\n", text);
    ta_free(text);
    ta_free(node_get_alloc(&out));
    ta_free(node_get_alloc(&profiles));
    ta_free(pl);
    ta_free(config);
    qv_msg_log_buffer_destroy(log_lines);
    qv_msg_uninit(&global);
    return 0;
}
