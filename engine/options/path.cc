// Directory kinds, configuration file search and user path expansion.
#include "options/path.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/global.h"
#include "misc/bstr.h"
#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/path.h"
#include "ta/ta.h"

// Directory kinds searched for configuration files, highest priority first.
static const char *const config_dirs[] = {
    "home",
    "old_home",
    "osxbundle",
    "exe_dir",
    "global",
};

// Kinds that a forced configuration directory switches off.
static const char *const forced_off_dirs[] = {
    "old_home",
    "osxbundle",
    "exe_dir",
    "global",
};

typedef const char *(*platform_path_fn)(void *talloc_ctx, const char *type);

static const platform_path_fn path_resolvers[] = {
    qv_get_platform_path_mac,
    qv_get_platform_path_darwin,
};

#define MAX_CONFIG_FILES 64

char *qv_get_platform_path(void *talloc_ctx, struct qov_global *global, const char *type)
{
    qv_assert(talloc_ctx);

    const char *configdir = global->configdir;
    if (configdir) {
        // Empty: configuration switched off, no directories at all.
        if (!configdir[0])
            return nullptr;
        if (strcmp(type, "home") == 0)
            return ta_xstrdup(talloc_ctx, configdir);
        for (const char *off : forced_off_dirs) {
            if (strcmp(type, off) == 0)
                return nullptr;
        }
    }

    for (platform_path_fn resolve : path_resolvers) {
        const char *path = resolve(talloc_ctx, type);
        if (path && path[0])
            return ta_xstrdup(talloc_ctx, path);
    }

    // This platform may have no separate directory for these.
    if (strcmp(type, "cache") == 0 || strcmp(type, "state") == 0)
        return qv_get_platform_path(talloc_ctx, global, "home");

    return nullptr;
}

void qv_init_paths(struct qov_global *global, struct QVOpts *opts)
{
    ta_free(global->configdir);
    global->configdir = nullptr;

    const char *force_configdir = getenv("QOV_HOME");
    if (opts->force_configdir && opts->force_configdir[0])
        force_configdir = opts->force_configdir;
    if (!opts->load_config)
        force_configdir = "";

    global->configdir = qv_get_user_path(global, global, force_configdir);
}

// Existing files of the name in the configuration directories, at most
// max_files, lowest priority first, ended by NULL.
static char **find_config_files(void *talloc_ctx, struct qov_global *global, const char *filename,
                                int max_files)
{
    char **ret = ta_xznew_array(talloc_ctx, char *, MAX_CONFIG_FILES + 1);
    int num_ret = 0;

    for (const char *kind : config_dirs) {
        if (num_ret >= max_files)
            break;
        void *tmp = ta_xnew_context(nullptr);
        char *dir = qv_get_platform_path(tmp, global, kind);
        if (dir) {
            bstr s = bstr0(filename);
            while (s.len && num_ret < max_files) {
                bstr alt;
                bstr_split_tok(s, "|", &alt, &s);
                char *file = qv_path_join_bstr(ret, bstr0(dir), alt);
                if (qv_path_exists(file)) {
                    qv_msg(global->log, QV_MSGL_DEBUG, "config path: '%.*s' -> '%s'\n", BSTR_P(alt), file);
                    ret[num_ret++] = file;
                } else {
                    qv_msg(global->log, QV_MSGL_DEBUG, "config path: '%.*s' -/-> '%s'\n", BSTR_P(alt), file);
                    ta_free(file);
                }
            }
        }
        ta_free(tmp);
    }

    // Callers apply the files in list order, so the highest priority goes last.
    for (int n = 0; n < num_ret / 2; n++) {
        char *t = ret[n];
        ret[n] = ret[num_ret - 1 - n];
        ret[num_ret - 1 - n] = t;
    }
    ret[num_ret] = nullptr;
    return ret;
}

char **qv_find_all_config_files(void *talloc_ctx, struct qov_global *global, const char *filename)
{
    return find_config_files(talloc_ctx, global, filename, MAX_CONFIG_FILES);
}

char *qv_find_config_file(void *talloc_ctx, struct qov_global *global, const char *filename)
{
    char **l = find_config_files(talloc_ctx, global, filename, 1);
    char *r = l[0];
    if (r)
        ta_xsteal(talloc_ctx, r);
    ta_free(l);
    return r;
}

char *qv_get_user_path(void *talloc_ctx, struct qov_global *global, const char *path)
{
    if (!path)
        return nullptr;

    void *tmp = ta_xnew_context(nullptr);
    char *res = nullptr;
    bstr bpath = bstr0(path);
    bstr prefix, rest;
    if (bstr_split_tok(bpath, "/", &prefix, &rest) && bstr_eatstart0(&prefix, "~")) {
        if (bstr_equals0(prefix, "~")) {
            // "~~/name": the configuration file, else its place in "home".
            char *file = bstrto0(tmp, rest);
            res = qv_find_config_file(talloc_ctx, global, file);
            if (!res)
                res = qv_path_join(talloc_ctx, qv_get_platform_path(tmp, global, "home"), file);
        } else if (prefix.len == 0) {
            // "~/name": the user's home directory.
            const char *home = getenv("HOME");
            if (!home)
                home = getenv("USERPROFILE");
            res = qv_path_join_bstr(talloc_ctx, bstr0(home), rest);
        } else if (bstr_eatstart0(&prefix, "~")) {
            // "~~kind/name": the kind's directory.
            char type[80];
            snprintf(type, sizeof(type), "%.*s", BSTR_P(prefix));
            const char *dir = qv_get_platform_path(tmp, global, type);
            res = qv_path_join_bstr(talloc_ctx, bstr0(dir), rest);
        }
    }
    ta_free(tmp);

    if (!res)
        return ta_xstrdup(talloc_ctx, path);
    qv_msg(global->log, QV_MSGL_DEBUG, "user path: '%s' -> '%s'\n", path, res);
    return res;
}

char *qv_normalize_user_path(void *talloc_ctx, struct qov_global *global, const char *path)
{
    char *expanded = qv_get_user_path(nullptr, global, path);
    char *normalized = qv_normalize_path(talloc_ctx, expanded);
    ta_free(expanded);
    return normalized;
}

char *qv_find_user_file(void *talloc_ctx, struct qov_global *global, const char *type,
                        const char *filename)
{
    void *tmp = ta_xnew_context(nullptr);
    char *res = qv_get_platform_path(tmp, global, type);
    if (res)
        res = qv_path_join(talloc_ctx, res, filename);
    ta_free(tmp);
    qv_msg(global->log, QV_MSGL_DEBUG, "%s path: '%s' -> '%s'\n", type, filename, res ? res : "-");
    return res;
}

void qv_mk_user_dir(struct qov_global *global, const char *type, const char *subdir)
{
    char *dir = qv_find_user_file(nullptr, global, type, subdir);
    if (dir)
        qv_mkdirp(dir);
    ta_free(dir);
}
