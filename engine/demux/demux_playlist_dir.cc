// Directories as playlists: entries in natural order, files before
// sub-directories, filtered by kind, optionally recursive. Playing a file
// can also list the other files of its directory (autocreate-playlist).
// The scan never enters a directory it is already inside of (so symbolic
// link loops end at once), never goes deeper than its limit, and skips
// names whose full path would be longer than the limit instead of cutting
// them.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/common.h"
#include "common/msg.h"
#include "demux/demux_playlist.h"
#include "misc/natural_sort.h"
#include "misc/path_utils.h"
#include "misc/thread_tools.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "player/playlist.h"
#include "stream/stream.h"
#include "ta/ta.h"

#define MAX_DIR_DEPTH 20
#define MAX_PATH_LEN 8191

struct dir_id {
    dev_t dev;
    ino_t ino;
};

struct dir_entry {
    char *path;
    bool is_dir;
    dir_id id;
};

struct dir_scan {
    playlist_parser *p;
    int mode;
    int filter;
    size_t root_len;      // bytes of the scanned root, separator included
    const char *own_path; // the file opened, kept in the list (autocreation)
    dir_id *ancestors;    // every directory on the path of the current one
    int num_ancestors;
};

static int filter_of(char **types)
{
    int filter = 0;
    static const struct {
        const char *name;
        int bit;
    } names[] = {{"video", FILTER_VIDEO}, {"audio", FILTER_AUDIO}, {"image", FILTER_IMAGE},
                 {"archive", FILTER_ARCHIVE}, {"playlist", FILTER_PLAYLIST}};
    int count = 0;
    for (int n = 0; types && types[n]; n++) {
        count += types[n][0] != 0; // "" (an option set to nothing) names no kind
        for (const auto &t : names) {
            if (!strcasecmp(types[n], t.name))
                filter |= t.bit;
        }
    }
    return count ? filter : filter | FILTER_NONE;
}

static int filter_of_file(playlist_parser *p, const char *url)
{
    bstr ext = bstr_get_ext(bstr0(url));
    QVOpts *o = p->root_opts;
    if (str_in_list(ext, o->video_exts))
        return FILTER_VIDEO;
    if (str_in_list(ext, o->audio_exts))
        return FILTER_AUDIO;
    if (str_in_list(ext, o->image_exts))
        return FILTER_IMAGE;
    if (str_in_list(ext, o->archive_exts))
        return FILTER_ARCHIVE;
    if (str_in_list(ext, o->playlist_exts))
        return FILTER_PLAYLIST;
    return 0;
}

static const char *without_dot_slash(const char *path)
{
    return !strncmp(path, "./", 2) ? path + 2 : path;
}

static bool file_wanted(dir_scan *scan, const char *path)
{
    const char *own = scan->own_path;
    if (own && !strcmp(without_dot_slash(own), without_dot_slash(path)))
        return true;
    bstr ext = bstr_get_ext(bstr0(path));
    QVOpts *o = scan->p->root_opts;
    char **lists[] = {o->video_exts, o->audio_exts, o->image_exts, o->archive_exts, o->playlist_exts};
    for (int n = 0; n < 5; n++) {
        if ((scan->filter & (1 << n)) && str_in_list(ext, lists[n]))
            return true;
    }
    return false;
}

char *playlist_dir_join(void *ta_parent, const char *dir, const char *name)
{
    size_t len = strlen(dir);
    bool sep = len && dir[len - 1] == '/';
    if (len + !sep + strlen(name) > MAX_PATH_LEN)
        return nullptr;
    return qv_path_join(ta_parent, dir, name);
}

static bool is_ancestor(dir_scan *scan, dir_id id)
{
    for (int n = 0; n < scan->num_ancestors; n++) {
        if (scan->ancestors[n].dev == id.dev && scan->ancestors[n].ino == id.ino)
            return true;
    }
    return false;
}

// Files before directories, each in natural order of the path below the
// scanned root.
static int cmp_dir_entry(const dir_entry *ea, const dir_entry *eb, size_t skip)
{
    if (ea->is_dir != eb->is_dir)
        return ea->is_dir ? 1 : -1;
    const char *pa = strlen(ea->path) > skip ? ea->path + skip : ea->path;
    const char *pb = strlen(eb->path) > skip ? eb->path + skip : eb->path;
    return qv_natural_sort_cmp(pa, pb);
}

// The entries of one directory worth examining; false when it cannot be
// read.
static bool list_dir(dir_scan *scan, void *ta_parent, const char *path, dir_entry **out_list, int *out_num)
{
    dir_entry *list = nullptr;
    int num = 0;
    DIR *dp = opendir(path);
    if (!dp) {
        QV_ERR(scan->p->log, "Could not read directory.\n");
        return false;
    }
    while (struct dirent *ep = readdir(dp)) {
        if (qv_cancel_test(scan->p->demuxer->cancel))
            break;
        if (ep->d_name[0] == '.')
            continue;
        char *full = playlist_dir_join(ta_parent, path, ep->d_name);
        if (!full) {
            QV_WARN(scan->p->log, "Skipping '%s' in '%s': the path is longer than %d bytes.\n", ep->d_name, path,
                    MAX_PATH_LEN);
            continue;
        }
        struct stat st;
        dir_entry e = {.path = full, .is_dir = false, .id = {}};
        if (stat(full, &st) == 0 && S_ISDIR(st.st_mode)) {
            e.is_dir = true;
            e.id = {st.st_dev, st.st_ino};
            if (scan->mode == DIR_IGNORE)
                continue;
            if (is_ancestor(scan, e.id)) {
                QV_VERBOSE(scan->p->log, "Skip recursive entry: %s\n", full);
                continue;
            }
        }
        QV_TARRAY_APPEND(ta_parent, list, num, e);
    }
    closedir(dp);
    size_t skip = scan->root_len;
    std::stable_sort(list, list + num,
                     [skip](const dir_entry &a, const dir_entry &b) { return cmp_dir_entry(&a, &b, skip) < 0; });
    *out_list = list;
    *out_num = num;
    return true;
}

static void scan_dir(dir_scan *scan, const char *path, int depth);

static void descend(dir_scan *scan, const dir_entry *e, int depth)
{
    if (depth + 1 >= MAX_DIR_DEPTH) {
        QV_WARN(scan->p->log, "Not entering '%s': directories nest deeper than %d levels.\n", e->path,
                MAX_DIR_DEPTH);
        return;
    }
    QV_TARRAY_APPEND(nullptr, scan->ancestors, scan->num_ancestors, e->id);
    scan_dir(scan, e->path, depth + 1);
    scan->num_ancestors--;
}

static void add_path(dir_scan *scan, const char *path)
{
    playlist_append_file(scan->p->pl, path);
}

static void scan_dir(dir_scan *scan, const char *path, int depth)
{
    if (depth >= MAX_DIR_DEPTH)
        return;
    if (strlen(path) > MAX_PATH_LEN) {
        QV_WARN(scan->p->log, "Not reading '%s': the path is longer than %d bytes.\n", path, MAX_PATH_LEN);
        return;
    }
    void *tmp = ta_xnew(nullptr, char);
    dir_entry *entries = nullptr;
    int num = 0;
    list_dir(scan, tmp, path, &entries, &num);
    bool recursive = scan->mode == DIR_RECURSIVE;
    for (int n = 0; n < num; n++) {
        const dir_entry *e = &entries[n];
        if (e->is_dir && recursive)
            descend(scan, e, depth);
        else if (e->is_dir || (scan->filter & FILTER_NONE) || file_wanted(scan, e->path))
            add_path(scan, e->path);
    }
    ta_free(tmp);
}

// The filter, and the directory to scan, when a file's directory is to be
// listed around it.
static int autocreate_filter(playlist_parser *p, stream **dir_stream)
{
    stream *s = p->real_stream;
    if (!p->autocreate || !s->is_local_fs || s->is_directory)
        return filter_of(p->opts->directory_filter);
    int filter = p->autocreate == 2 ? filter_of_file(p, s->url) : filter_of(p->opts->directory_filter);
    bstr dir = qv_dirname(s->path);
    if (!dir.len || !filter)
        return 0;
    char *dirname = bstrto0(nullptr, dir);
    *dir_stream = stream_create(dirname, STREAM_ORIGIN_DIRECT | STREAM_FLAG_LOCAL_FS_ONLY | STREAM_FLAG_QUIET,
                                p->demuxer->cancel, p->global);
    ta_free(dirname);
    if (!*dir_stream)
        return 0;
    p->pl->playlist_dir = ta_xstrdup(p->pl, (*dir_stream)->path);
    return filter;
}

static void resolve_auto_mode(playlist_parser *p)
{
    if (p->opts->dir_mode != DIR_AUTO)
        return;
    int mode = p->root_opts->shuffle ? DIR_RECURSIVE : DIR_LAZY;
    p->opts->dir_mode = mode;
    if (p->opts_cache)
        m_config_cache_write_opt(p->opts_cache, &p->opts->dir_mode);
}

int parse_dir(struct playlist_parser *p)
{
    ta_free(p->pl->playlist_dir);
    p->pl->playlist_dir = nullptr;
    stream *dir_stream = nullptr;
    int filter = autocreate_filter(p, &dir_stream);
    stream *s = dir_stream ? dir_stream : p->real_stream;
    int res = -1;
    char *path = nullptr;
    if (!s->is_directory) {
        res = -1;
    } else if (p->probing) {
        res = 0;
    } else if ((path = qv_file_get_path(nullptr, bstr0(s->url))) && filter) {
        resolve_auto_mode(p);
        dir_scan scan = {};
        scan.p = p;
        scan.mode = p->opts->dir_mode;
        scan.filter = filter;
        scan.root_len = strlen(path) + (path[0] && path[strlen(path) - 1] != '/');
        if (dir_stream)
            scan.own_path = p->real_stream->path;
        // The root is no ancestor: a link back to it is entered once, and
        // the same link met inside is the loop that is skipped.
        scan_dir(&scan, path, 0);
        ta_free(scan.ancestors);
        p->add_base = false;
        res = p->pl->num_entries ? 0 : -1;
    }
    ta_free(path);
    free_stream(dir_stream);
    return res;
}
