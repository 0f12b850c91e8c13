// Configuration files: the start-up files of the configuration directories,
// automatic profiles by protocol and extension, and the per-file
// configuration files next to a media file or in the configuration
// directories.
#include "player/configfiles.h"

#include <stdio.h>
#include <string.h>

#include "common/encode.h"
#include "common/global.h"
#include "common/msg.h"
#include "input/input.h"
#include "misc/path_utils.h"
#include "options/m_config_frontend.h"
#include "options/m_config_profiles.h"
#include "options/options.h"
#include "options/parse_configfile.h"
#include "options/path.h"
#include "player/core.h"
#include "ta/ta.h"

static const int file_local_flags = SETOPT_BACKUP | SETOPT_PRESERVE_CMDLINE;

static void load_all_cfgfiles(QVContext *qvctx, char *section, const char *filename)
{
    char **files = qv_find_all_config_files(nullptr, qvctx->global, filename);
    for (int n = 0; files && files[n]; n++)
        m_config_parse_config_file(qvctx->option_config, qvctx->global, files[n], section, 0);
    ta_free(files);
}

void qv_parse_cfgfiles(QVContext *qvctx)
{
    void *tmp = ta_new_context(nullptr);
    qov_global *global = qvctx->global;
    char *dir = qv_get_platform_path(tmp, global, "home");
    char *old = qv_get_platform_path(tmp, global, "old_home");
    if (dir && old && qv_path_isdir(dir) && qv_path_isdir(old) && strcmp(dir, old) != 0) {
        QV_WARN(qvctx->log, "Warning, two config dirs found:\n   %s (main)\n   %s (bogus)\n"
                            "You should merge or delete the second one.\n", dir, old);
    }
    if (dir && dir[0])
        qv_mkdirp(dir);
    load_all_cfgfiles(qvctx, nullptr, "encoding-profiles.conf");
    const char *out = qvctx->opts->encode_opts->file;
    bool encoding = out && out[0];
    load_all_cfgfiles(qvctx, encoding ? (char *)"playback-default" : nullptr, "qov.conf|config");
    if (encoding) {
        m_config_set_profile(qvctx->option_config, "encoding", 0);
        qv_input_enable_section(qvctx->input, (char *)"encode", QV_INPUT_EXCLUSIVE);
    }
    ta_free(tmp);
}

static void try_load_config(QVContext *qvctx, const char *file)
{
    if (!qv_path_exists(file))
        return;
    QV_INFO(qvctx->log, "Loading config '%s'\n", file);
    m_config_parse_config_file(qvctx->option_config, qvctx->global, file, nullptr, file_local_flags);
}

// The file's directory's qov.conf, then the file's own "<file>.conf" or,
// when it has none, the configuration directories' "<base name>.conf".
static void load_per_file_config(QVContext *qvctx, const char *file)
{
    char cfg[512];
    if (snprintf(cfg, sizeof(cfg), "%s.conf", file) >= (int)sizeof(cfg)) {
        QV_VERBOSE(qvctx->log, "Filename is too long, can not load file or directory specific config files\n");
        return;
    }
    void *tmp = ta_new_context(nullptr);
    bstr dir = qv_dirname(cfg);
    try_load_config(qvctx, qv_path_join_bstr(tmp, dir, bstr0("qov.conf")));
    if (qv_path_exists(cfg)) {
        try_load_config(qvctx, cfg);
    } else {
        char *found = qv_find_config_file(tmp, qvctx->global, qv_basename(cfg));
        if (found)
            try_load_config(qvctx, found);
    }
    ta_free(tmp);
}

static void load_auto_profile(QVContext *qvctx, const char *kind, bstr item)
{
    if (!item.len)
        return;
    char name[512];
    snprintf(name, sizeof(name), "%s.%.*s", kind, BSTR_P(item));
    if (!m_config_get_profile0(qvctx->option_config, name))
        return;
    QV_INFO(qvctx->log, "Auto-loading profile '%s'\n", name);
    m_config_set_profile(qvctx->option_config, name, file_local_flags);
}

void qv_load_auto_profiles(QVContext *qvctx, const char *filename)
{
    bstr rest;
    load_auto_profile(qvctx, "protocol", qv_split_proto(bstr0(filename), &rest));
    load_auto_profile(qvctx, "extension", bstr0(qv_splitext(filename, nullptr)));
    if (qvctx->opts->use_filedir_conf)
        load_per_file_config(qvctx, filename);
}
