// Resume files: naming by MD5 digest, writing the position and the changed
// options, redirect files for parent directories, loading with the mtime
// check, and finding the first playlist entry that has one.
#include "player/resume.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/md5.h>
}

#include "common/global.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "misc/path_utils.h"
#include "options/m_config_frontend.h"
#include "options/m_property.h"
#include "options/options.h"
#include "options/parse_configfile.h"
#include "options/path.h"
#include "player/command.h"
#include "player/core.h"
#include "player/play.h"
#include "player/playlist.h"
#include "ta/ta.h"

static const char redirect_line[] = "# redirect entry\n";

char *qv_get_playback_resume_dir(void *talloc_ctx, QVContext *qvctx)
{
    const char *dir = qvctx->opts->watch_later_dir;
    if (dir && dir[0])
        return qv_get_user_path(talloc_ctx, qvctx->global, dir);
    return qv_find_user_file(talloc_ctx, qvctx->global, "state", "watch_later");
}

// The bytes the resume file name is computed from: the URL, the last path
// component (ignore-path) or the normalised path.
static char *resume_key(void *ta_ctx, QVContext *qvctx, const char *name)
{
    if (qv_is_url(bstr0(name)))
        return ta_xstrdup(ta_ctx, name);
    if (qvctx->opts->ignore_path_in_watch_later_config)
        return ta_xstrdup(ta_ctx, qv_basename(name));
    return qv_normalize_path(ta_ctx, name);
}

char *qv_get_playback_resume_config_filename(void *talloc_ctx, QVContext *qvctx, const char *name)
{
    void *tmp = ta_new_context(nullptr);
    char *res = nullptr;
    char *dir = qv_get_playback_resume_dir(tmp, qvctx);
    char *key = name ? resume_key(tmp, qvctx, name) : nullptr;
    if (dir && dir[0] && key) {
        uint8_t md5[16];
        av_md5_sum(md5, (const uint8_t *)key, strlen(key));
        char hex[33];
        for (int n = 0; n < 16; n++)
            snprintf(hex + n * 2, 3, "%02X", md5[n]);
        res = qv_path_join(talloc_ctx, dir, hex);
    }
    ta_free(tmp);
    return res;
}

// The "# name" line: control bytes as '_', at most 1023 bytes.
static void write_filename_line(FILE *f, QVContext *qvctx, const char *path)
{
    if (!qvctx->opts->write_filename_in_watch_later_config)
        return;
    const char *name = path;
    if (qvctx->opts->ignore_path_in_watch_later_config && !qv_is_url(bstr0(path)))
        name = qv_basename(path);
    char buf[1024];
    size_t len = strnlen(name, sizeof(buf) - 1);
    for (size_t n = 0; n < len; n++)
        buf[n] = (unsigned char)name[n] < 32 ? '_' : name[n];
    buf[len] = '\0';
    fprintf(f, "# %s\n", buf);
}

static bool needs_fixed_length(const char *val)
{
    if (val[0] == '%')
        return true;
    for (const char *p = val; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 32 || c == ' ' || c == '"' || c == '#' || c == '\'')
            return true;
    }
    return false;
}

static void write_option_lines(FILE *f, QVContext *qvctx)
{
    m_config *config = qvctx->option_config;
    for (char **opt = qvctx->opts->watch_later_options; opt && *opt; opt++) {
        if (strcmp(*opt, "start") == 0 || !m_config_watch_later_backup_opt_changed(config, *opt))
            continue;
        char *val = nullptr;
        if (qv_property_do(*opt, PROP_ACTION_GET_STRING, &val, qvctx) != PROP_RESULT_OK || !val) {
            QV_VERBOSE(qvctx->log, "Option %s unavailable while writing watch-later file\n", *opt);
            continue;
        }
        if (needs_fixed_length(val))
            fprintf(f, "%s=%%%d%%%s\n", *opt, (int)strlen(val), val);
        else
            fprintf(f, "%s=%s\n", *opt, val);
        ta_free(val);
    }
}

static bool list_has(char **list, const char *name)
{
    for (; list && *list; list++) {
        if (strcmp(*list, name) == 0)
            return true;
    }
    return false;
}

// Gives the resume file the media file's modification time (its own access
// time stays).
static void copy_mtime(QVContext *qvctx, const char *from, const char *to)
{
    struct stat st;
    struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {}};
    if (stat(from, &st) == 0) {
        times[1] = st.st_mtim;
        if (utimensat(AT_FDCWD, to, times, 0) == 0)
            return;
    }
    QV_WARN(qvctx->log, "Can't copy mtime from %s to %s\n", from, to);
}

static void write_redirect(QVContext *qvctx, const char *path)
{
    char *conffile = qv_get_playback_resume_config_filename(nullptr, qvctx, path);
    if (!conffile)
        return;
    FILE *f = fopen(conffile, "wb");
    if (f) {
        fputs(redirect_line, f);
        write_filename_line(f, qvctx, path);
        fclose(f);
        if (qvctx->opts->position_check_mtime && !qv_is_url(bstr0(path)))
            copy_mtime(qvctx, path, conffile);
    } else {
        QV_WARN(qvctx->log, "Can't open %s for writing\n", conffile);
    }
    ta_free(conffile);
}

// Calls fn for each parent directory of path except the root.
static void for_each_parent(QVContext *qvctx, const char *path, void (*fn)(QVContext *, const char *))
{
    char *dir = ta_xstrdup(nullptr, path);
    for (;;) {
        qv_path_strip_trailing_separator(dir);
        char *sep = strrchr(dir, '/');
        if (!sep)
            break;
        size_t len = (size_t)(sep - dir);
        if (len <= 1 || len >= strlen(path))
            break;
        *sep = '\0';
        fn(qvctx, dir);
    }
    ta_free(dir);
}

static bool write_resume_file(QVContext *qvctx, const char *path, const char *conffile, double position)
{
    FILE *f = fopen(conffile, "wb");
    if (!f) {
        QV_WARN(qvctx->log, "Can't open %s for writing\n", conffile);
        return false;
    }
    write_filename_line(f, qvctx, path);
    if (!isfinite(position))
        QV_INFO(qvctx->log, "Not seekable, or time unknown - not saving position.\n");
    else if (list_has(qvctx->opts->watch_later_options, "start"))
        fprintf(f, "%s=%f\n", "start", position);
    write_option_lines(f, qvctx);
    fclose(f);
    return true;
}

void qv_write_watch_later_conf(QVContext *qvctx, playlist_entry *entry, double position)
{
    if (!entry || !entry->filename)
        return;
    void *tmp = ta_new_context(nullptr);
    char *path = qv_normalize_path(tmp, entry->filename);
    char *conffile = path ? qv_get_playback_resume_config_filename(tmp, qvctx, path) : nullptr;
    if (conffile) {
        qv_mkdirp(qv_get_playback_resume_dir(tmp, qvctx));
        QV_INFO(qvctx->log, "Saving state.\n");
        bool url = qv_is_url(bstr0(path));
        if (write_resume_file(qvctx, path, conffile, position) && qvctx->opts->position_check_mtime && !url)
            copy_mtime(qvctx, path, conffile);
        if (!url && !qvctx->opts->ignore_path_in_watch_later_config)
            for_each_parent(qvctx, path, write_redirect);
        if (entry->playlist_path && url) {
            char *pl_path = qv_normalize_path(tmp, entry->playlist_path);
            write_redirect(qvctx, pl_path);
            for_each_parent(qvctx, pl_path, write_redirect);
        }
    }
    ta_free(tmp);
}

void qv_write_watch_later_of_current(QVContext *qvctx)
{
    double pos = get_current_time(qvctx);
    demuxer *d = qvctx->demuxer;
    if (pos == QV_NOPTS_VALUE || (d && (!d->seekable || d->partially_seekable)))
        pos = NAN;
    qv_write_watch_later_conf(qvctx, qvctx->playing, pos);
}

static void unlink_resume_file(QVContext *qvctx, const char *path)
{
    char *conffile = qv_get_playback_resume_config_filename(nullptr, qvctx, path);
    if (conffile)
        unlink(conffile);
    ta_free(conffile);
}

void qv_delete_watch_later_conf(QVContext *qvctx, const char *name)
{
    playlist_entry *cur = qvctx->playlist->current;
    if (!name && cur)
        name = cur->filename;
    char *path = name ? qv_normalize_path(nullptr, name) : nullptr;
    if (path) {
        unlink_resume_file(qvctx, path);
        if (!qv_is_url(bstr0(path)) && !qvctx->opts->ignore_path_in_watch_later_config)
            for_each_parent(qvctx, path, unlink_resume_file);
    }
    ta_free(path);
}

// Whether the media file and its resume file carry the same modification
// time in whole seconds.
static bool mtimes_equal(const char *media, const char *conffile)
{
    struct stat a, b;
    return stat(media, &a) == 0 && stat(conffile, &b) == 0 && a.st_mtim.tv_sec == b.st_mtim.tv_sec;
}

bool qv_load_playback_resume(QVContext *qvctx, const char *name)
{
    if (!qvctx->opts->position_resume || !name)
        return false;
    char *conffile = qv_get_playback_resume_config_filename(nullptr, qvctx, name);
    bool loaded = false;
    bool check_mtime = qvctx->opts->position_check_mtime && !qv_is_url(bstr0(name));
    if (conffile && qv_path_exists(conffile) && (!check_mtime || mtimes_equal(name, conffile))) {
        m_config_backup_opt(qvctx->option_config, "start");
        QV_INFO(qvctx->log, "Resuming playback. This behavior can be disabled with --no-resume-playback.\n");
        QV_VERBOSE(qvctx->log, "Loading config '%s'\n", conffile);
        m_config_parse_config_file(qvctx->option_config, qvctx->global, conffile, nullptr, SETOPT_PRESERVE_CMDLINE);
        loaded = true;
    }
    ta_free(conffile);
    return loaded;
}

playlist_entry *qv_check_playlist_resume(QVContext *qvctx, playlist *pl)
{
    if (!qvctx->opts->position_resume)
        return nullptr;
    for (int n = 0; n < pl->num_entries; n++) {
        char *conffile = qv_get_playback_resume_config_filename(nullptr, qvctx, pl->entries[n]->filename);
        bool exists = conffile && qv_path_exists(conffile);
        ta_free(conffile);
        if (exists)
            return pl->entries[n];
    }
    return nullptr;
}
