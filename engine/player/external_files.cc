// External file discovery: scans the media file's directory and the search
// directories, scores each candidate by how its name matches the movie name
// and by its language, and sorts the result.
#include "player/external_files.h"

#include <dirent.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "misc/language.h"
#include "misc/path_utils.h"
#include "options/m_option.h"
#include "options/options.h"
#include "options/path.h"
#include "ta/ta.h"

namespace {

enum { FUZZ_NO = -1, FUZZ_EXACT = 0, FUZZ_FUZZY = 1, FUZZ_ALL = 2 };

struct scan_ctx {
    qov_global *global;
    QVOpts *opts;
    qv_log *log;
    external_file_match *list;
    int num;
    void *ta_parent;
    void *names;  // the candidates' strings, until the kept ones move into the list
};

pthread_mutex_t sub_exts_lock = PTHREAD_MUTEX_INITIALIZER;
char **sub_exts;

bool ext_in_list(bstr ext, char **list)
{
    for (; list && *list; list++) {
        if (bstrcasecmp(ext, bstr0(*list)) == 0)
            return true;
    }
    return false;
}

// The type of the extension and the fuzziness its "-auto" option gives.
bool classify(const scan_ctx *sc, bstr ext, stream_type *type, int *fuzz)
{
    QVOpts *o = sc->opts;
    if (ext_in_list(ext, o->sub_auto_exts))
        *type = SH_SUB, *fuzz = o->sub_auto;
    else if (ext_in_list(ext, o->audio_exts))
        *type = SH_AUDIO, *fuzz = o->audiofile_auto;
    else if (ext_in_list(ext, o->image_exts))
        *type = SH_VIDEO, *fuzz = o->coverart_auto;
    else
        return false;
    return true;
}

bool lang_preferred(bstr lang, char **prefs)
{
    for (; prefs && *prefs; prefs++) {
        if ((*prefs)[0] && bstr_case_startswith(lang, bstr0(*prefs)))
            return true;
    }
    return false;
}

int whitelist_score(bstr name, char **list)
{
    int count = 0;
    while (list && list[count])
        count++;
    for (int n = 0; n < count; n++) {
        if (bstrcasecmp(name, bstr0(list[n])) == 0)
            return count - n;
    }
    return 0;
}

struct entry_guess {
    bstr lang;
    int lang_start;
    int flags;
};

int score_entry(const scan_ctx *sc, bstr movie, bstr name, stream_type type, int fuzz, bool limit_fuzziness,
                entry_guess *g)
{
    bstr entry = bstr_strip(bstr_strip_ext(name));
    int prio = 0;
    if (bstrcasecmp(entry, movie) == 0)
        prio |= 32;
    g->lang = qv_guess_lang_from_filename(name, &g->lang_start, &g->flags);
    if (bstr_case_startswith(entry, movie)) {
        if (g->lang.len && g->lang_start == (int)movie.len)
            prio |= 16;
        if (g->lang.len && fuzz >= FUZZ_FUZZY)
            prio |= 4;
        char **prefs = type == SH_SUB ? sc->opts->sub_lang : type == SH_AUDIO ? sc->opts->audio_lang : nullptr;
        if (fuzz >= FUZZ_FUZZY && g->lang.len && lang_preferred(g->lang, prefs))
            prio |= 8;
    }
    if (fuzz >= FUZZ_FUZZY && bstr_find(entry, movie) >= 0)
        prio |= 2;
    if (type == SH_VIDEO && !prio)
        prio = whitelist_score(entry, sc->opts->coverart_whitelist);
    if (!limit_fuzziness && fuzz == FUZZ_ALL)
        prio += 1;
    return prio;
}

void add_candidate(scan_ctx *sc, const char *path, stream_type type, int prio, const entry_guess *g)
{
    external_file_match m = {
        .type = type,
        .priority = prio,
        .fname = ta_xstrdup(sc->names, path),
        .lang = g->lang.len ? bstrto0(sc->names, g->lang) : nullptr,
        .flags = g->flags,
    };
    QV_TARRAY_APPEND(sc->ta_parent, sc->list, sc->num, m);
}

void scan_dir(scan_ctx *sc, const char *dir, const char *fname, bool limit_fuzziness, int limit_type)
{
    if (qv_is_url(bstr0(dir)))
        return;
    bstr movie = bstr_strip(bstr_strip_ext(bstr0(qv_basename(fname))));
    DIR *d = opendir(dir);
    if (!d)
        return;
    QV_VERBOSE(sc->log, "Loading external files in %s\n", dir);
    void *tmp = ta_new_context(nullptr);
    while (struct dirent *de = readdir(d)) {
        bstr name = bstr0(de->d_name);
        stream_type type;
        int fuzz;
        if (!classify(sc, bstr0(qv_splitext(de->d_name, nullptr)), &type, &fuzz) || fuzz == FUZZ_NO ||
            (limit_type >= 0 && limit_type != type))
            continue;
        entry_guess g = {};
        int prio = score_entry(sc, movie, name, type, fuzz, limit_fuzziness, &g);
        char *path = qv_path_join(tmp, dir, de->d_name);
        if (strncmp(path, "./", 2) == 0)
            path += 2;
        QV_TRACE(sc->log, "Potential external file: \"%s\"  Priority: %d\n", path, prio);
        if (prio > 0 && qv_path_exists(path))
            add_candidate(sc, path, type, prio, &g);
    }
    ta_free(tmp);
    closedir(d);
}

// The search directory lists of one type, then its configuration directory.
void scan_search_dirs(scan_ctx *sc, bstr media_dir, const char *fname, char **paths, const char *cfgdir,
                      stream_type type)
{
    void *tmp = ta_new_context(nullptr);
    for (int n = 0; paths && paths[n]; n++) {
        char *expanded = qv_get_user_path(tmp, sc->global, paths[n]);
        char *dir = qv_path_join_bstr(tmp, media_dir, bstr0(expanded ? expanded : paths[n]));
        scan_dir(sc, dir, fname, false, type);
    }
    char *cd = qv_find_config_file(tmp, sc->global, cfgdir);
    if (cd)
        scan_dir(sc, cd, fname, true, type);
    ta_free(tmp);
}

int compare_name(const void *a, const void *b)
{
    return strcoll(((const external_file_match *)a)->fname, ((const external_file_match *)b)->fname);
}

int compare_priority(const void *a, const void *b)
{
    const external_file_match *x = (const external_file_match *)a, *y = (const external_file_match *)b;
    if (x->priority != y->priority)
        return x->priority > y->priority ? -1 : 1;
    return strcoll(x->fname, y->fname);
}

bool is_ext(const char *fname, const char *ext)
{
    const char *e = qv_splitext(fname, nullptr);
    return e && strcasecmp(e, ext) == 0;
}

// Drops every ".sub" that an ".idx" of the same name precedes.
void drop_idx_companions(external_file_match *list, int *num)
{
    const char *idx = nullptr;
    int out = 0;
    for (int n = 0; n < *num; n++) {
        const char *f = list[n].fname;
        if (is_ext(f, "idx"))
            idx = f;
        if (is_ext(f, "sub") && idx) {
            bstr a, b;
            qv_splitext(idx, &a);
            qv_splitext(f, &b);
            if (bstrcmp(a, b) == 0)
                continue;
        }
        list[out++] = list[n];
    }
    *num = out;
}

}  // namespace

external_file_match *find_external_files(void *talloc_ctx, qov_global *global, const char *fname, QVOpts *opts)
{
    qv_log *log = qv_log_new(nullptr, global->log, "find_files");
    scan_ctx sc = {.global = global,
                   .opts = opts,
                   .log = log,
                   .list = nullptr,
                   .num = 0,
                   .ta_parent = talloc_ctx,
                   .names = ta_new_context(log)};
    bstr media_dir = qv_dirname(fname);
    char *dir = bstrto0(log, media_dir);
    if (!qv_is_url(bstr0(fname)))
        scan_dir(&sc, dir, fname, false, -1);
    if (opts->sub_auto != FUZZ_NO)
        scan_search_dirs(&sc, media_dir, fname, opts->sub_paths, "sub", SH_SUB);
    if (opts->audiofile_auto != FUZZ_NO)
        scan_search_dirs(&sc, media_dir, fname, opts->audiofile_paths, "audio", SH_AUDIO);
    if (sc.num)
        qsort(sc.list, sc.num, sizeof(sc.list[0]), compare_name);
    drop_idx_companions(sc.list, &sc.num);
    if (sc.num)
        qsort(sc.list, sc.num, sizeof(sc.list[0]), compare_priority);
    external_file_match end = {};
    QV_TARRAY_APPEND(talloc_ctx, sc.list, sc.num, end);
    // The kept names belong to the list, so that freeing it frees them; the
    // dropped ones go with the log.
    for (int n = 0; sc.list[n].priority; n++) {
        ta_set_parent(sc.list[n].fname, sc.list);
        ta_set_parent(sc.list[n].lang, sc.list);
    }
    ta_free(log);
    return sc.list;
}

bool qv_might_be_subtitle_file(const char *filename)
{
    const char *ext = qv_splitext(filename, nullptr);
    pthread_mutex_lock(&sub_exts_lock);
    bool r = ext && ext_in_list(bstr0(ext), sub_exts);
    pthread_mutex_unlock(&sub_exts_lock);
    return r;
}

void qv_update_subtitle_exts(QVOpts *opts)
{
    pthread_mutex_lock(&sub_exts_lock);
    ta_free(sub_exts);
    sub_exts = nullptr;
    int count = 0;
    while (opts->sub_auto_exts && opts->sub_auto_exts[count])
        count++;
    sub_exts = ta_xnew_array(nullptr, char *, count + 1);
    for (int n = 0; n < count; n++)
        sub_exts[n] = ta_xstrdup(sub_exts, opts->sub_auto_exts[n]);
    sub_exts[count] = nullptr;
    pthread_mutex_unlock(&sub_exts_lock);
}
