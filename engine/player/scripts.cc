// Finding and starting scripts: the backend by extension (or a directory's
// main file), the client name from the file name, a weak client handle per
// script, and the start-up loading from the options and the configuration
// directories.
#include "player/scripts.h"

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "input/ipc.h"
#include "misc/path_utils.h"
#include "options/options.h"
#include "options/path.h"
#include "osdep/subprocess.h"
#include "osdep/threads.h"
#include "player/client.h"
#include "player/core.h"
#include "ta/ta.h"

namespace {

const qv_script_backend *const backends[] = {&qv_script_backend_cplugin, &qv_script_backend_run};

const qv_script_backend *backend_for_ext(const char *ext)
{
    for (const qv_script_backend *b : backends) {
        if (ext && strcasecmp(ext, b->file_ext) == 0)
            return b;
    }
    return nullptr;
}

bool is_regular_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The base name without a leading '@', cut at its last '.', with every byte
// other than ASCII letters and digits as '_'.
char *script_name_from_file(void *ta_ctx, const char *fname)
{
    const char *base = qv_basename(fname);
    if (base[0] == '@')
        base++;
    bstr name = bstr0(base);
    int dot = bstrrchr(name, '.');
    if (dot >= 0)
        name.len = dot;
    char *res = bstrto0(ta_ctx, name);
    for (char *p = res; *p; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            *p = '_';
    }
    return res;
}

void *run_script(void *p)
{
    script_load_args *args = (script_load_args *)p;
    // A backend without a thread of its own runs on the loading thread,
    // which keeps its name.
    if (!args->backend->no_thread) {
        char tname[80];
        snprintf(tname, sizeof(tname), "%s/%s", args->backend->name, qov_client_name(args->client));
        qv_thread_set_name(tname);
    }
    if (args->backend->load(args) < 0)
        QV_ERR(args->log, "Could not load %s script %s\n", args->backend->name, args->filename);
    if (args->client)
        qov_destroy(args->client);
    ta_free(args);
    return nullptr;
}

// The file a script path names and its backend; null after logging when
// there is none.
const qv_script_backend *resolve_script(QVContext *qvctx, void *ta_ctx, const char *fname, char **file,
                                        char **dir, char **name)
{
    if (!qv_path_isdir(fname)) {
        *file = ta_xstrdup(ta_ctx, fname);
        *name = script_name_from_file(ta_ctx, fname);
        const qv_script_backend *b = backend_for_ext(qv_splitext(fname, nullptr));
        if (!b)
            QV_ERR(qvctx->log, "Can't load unknown script: %s\n", fname);
        return b;
    }
    static const char *const main_exts[] = {"so", "run"};
    for (const char *ext : main_exts) {
        char *main_file = qv_path_join(ta_ctx, fname, ta_xasprintf(ta_ctx, "main.%s", ext));
        if (is_regular_file(main_file)) {
            *file = main_file;
            *dir = ta_xstrdup(ta_ctx, fname);
            qv_path_strip_trailing_separator(*dir);
            *name = ta_xstrdup(ta_ctx, qv_basename(*dir));
            return backend_for_ext(ext);
        }
    }
    QV_ERR(qvctx->log, "Cannot find main.* for any supported scripting backend in: %s\n", fname);
    return nullptr;
}

}  // namespace

int64_t qv_load_script(QVContext *qvctx, const char *fname)
{
    const char *ext = qv_splitext(fname, nullptr);
    if (ext && strcasecmp(ext, "disable") == 0)
        return 0;
    script_load_args *args = ta_xnew(nullptr, script_load_args);
    char *file = nullptr, *dir = nullptr, *name = nullptr;
    const qv_script_backend *backend = resolve_script(qvctx, args, fname, &file, &dir, &name);
    qov_handle *client = backend ? qv_new_client(qvctx->clients, name) : nullptr;
    if (backend && !client)
        QV_ERR(qvctx->log, "Failed to create client for script: %s\n", fname);
    if (!client) {
        ta_free(args);
        return -1;
    }
    qv_client_set_weak(client);
    *args = (script_load_args){
        .backend = backend,
        .qvctx = qvctx,
        .log = qv_client_get_log(client),
        .client = client,
        .filename = file,
        .path = dir,
    };
    QV_DBG(qvctx->log, "Loading %s script %s...\n", backend->name, file);
    int64_t id = qov_client_id(client);
    if (backend->no_thread) {
        run_script(args);
        return id;
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run_script, args)) {
        qov_destroy(client);
        ta_free(args);
        return -1;
    }
    pthread_detach(thread);
    return id;
}

int64_t qv_load_user_script(QVContext *qvctx, const char *fname)
{
    char *path = qv_get_user_path(nullptr, qvctx->global, fname);
    int64_t r = qv_load_script(qvctx, path);
    ta_free(path);
    return r;
}

char *qv_script_file_path(void *ta_ctx, const char *filename)
{
    return ta_xasprintf(ta_ctx, "%s%s", strchr(filename, '/') ? "" : "./", filename);
}

static int compare_paths(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

// The entries of one "scripts" directory worth loading, in byte order.
static bool load_scripts_dir(QVContext *qvctx, const char *dirname)
{
    DIR *d = opendir(dirname);
    if (!d)
        return true;
    void *tmp = ta_new_context(nullptr);
    char **files = nullptr;
    int num = 0;
    while (struct dirent *de = readdir(d)) {
        if (de->d_name[0] == '.')
            continue;
        char *path = qv_path_join(tmp, dirname, de->d_name);
        if (is_regular_file(path) || qv_path_isdir(path))
            QV_TARRAY_APPEND(tmp, files, num, path);
    }
    closedir(d);
    if (num)
        qsort(files, num, sizeof(files[0]), compare_paths);
    bool ok = true;
    for (int n = 0; n < num; n++)
        ok &= qv_load_script(qvctx, files[n]) >= 0;
    ta_free(tmp);
    return ok;
}

bool qv_load_scripts(QVContext *qvctx)
{
    bool ok = true;
    for (char **s = qvctx->opts->script_files; s && *s; s++) {
        if ((*s)[0])
            ok &= qv_load_user_script(qvctx, *s) >= 0;
    }
    if (!qvctx->opts->auto_load_scripts)
        return ok;
    char **dirs = qv_find_all_config_files(nullptr, qvctx->global, "scripts");
    for (int n = 0; dirs && dirs[n]; n++)
        ok &= load_scripts_dir(qvctx, dirs[n]);
    ta_free(dirs);
    return ok;
}

// Run scripts: an anonymous IPC connection for the handle, and the
// executable started detached with the other end of it.
static int load_run(script_load_args *args)
{
    int fd = -1;
    qov_handle *client = args->client;
    qv_client_api *api = args->qvctx->clients;
    // The connection thread owns the handle from here and frees it, with its
    // log, when the script closes its end; the messages of this load go to a
    // log of the same name that lives as long as the load.
    args->log = qv_log_new(args, args->qvctx->log, qov_client_name(client));
    args->client = nullptr;
    if (!qv_ipc_start_anon_client(api, client, &fd)) {
        qov_destroy(client);
        return -1;
    }
    char arg[40];
    snprintf(arg, sizeof(arg), "--qov-ipc-fd=%d", fd);
    char *argv[] = {(char *)args->filename, arg, nullptr};
    qv_subprocess_opts opts = {};
    opts.exe = qv_script_file_path(args, args->filename);
    opts.args = argv;
    opts.detach = true;
    // Standard input, output and error are inherited, and the socket keeps
    // its number.
    const int inherited[] = {0, 1, 2, fd};
    for (int child_fd : inherited) {
        qv_subprocess_fd *f = &opts.fds[opts.num_fds++];
        f->fd = child_fd;
        f->src_fd = child_fd;
    }
    qv_subprocess_result res = {};
    qv_subprocess(args->log, &opts, &res);
    close(fd);
    return res.error;
}

const qv_script_backend qv_script_backend_run = {
    .name = "ipc",
    .file_ext = "run",
    .no_thread = true,
    .load = load_run,
};
