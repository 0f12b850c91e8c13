// Answers directory and path questions in this process's environment, one
// output line per question:
//   [--no-config] [--config-dir=DIR] [--log] QUESTION...
//   kind NAME     the kind's directory
//   user PATH     the expanded user path
//   norm PATH     the expanded and normalised user path
//   find NAME     the highest-priority configuration file
//   all NAME      all configuration files, lowest priority first, joined by ':'
//   file KIND NAME  the user file's path
//   mkdir KIND SUB  creates the directory and prints its path
// An absent answer prints "(none)". With --log, the lines logged up to the
// debug level follow the answers, each as "log: <level>: <text>".
#include <stdio.h>
#include <string.h>

#include <string>

#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "options/path.h"
#include "ta/ta.h"

static void answer(const char *s)
{
    printf("%s\n", s ? s : "(none)");
}

int main(int argc, char **argv)
{
    void *ctx = ta_xnew_context(nullptr);
    qov_global *global = ta_xnew(ctx, qov_global);
    QVOpts opts = {};
    opts.load_config = true;
    qv_log_buffer *log_lines = nullptr;

    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
        if (strcmp(argv[i], "--no-config") == 0) {
            opts.load_config = false;
        } else if (strcmp(argv[i], "--log") == 0) {
            qv_msg_init(global);
            QVOpts log_opts = {};
            log_opts.use_terminal = false;
            qv_msg_update_msglevels(global, &log_opts);
            log_lines = qv_msg_log_buffer_new(global, 1000, QV_MSGL_DEBUG, nullptr, nullptr);
        } else if (strncmp(argv[i], "--config-dir=", 13) == 0) {
            opts.force_configdir = argv[i] + 13;
        } else {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    qv_init_paths(global, &opts);

    for (; i < argc; i++) {
        const char *q = argv[i];
        if (i + 1 >= argc) {
            fprintf(stderr, "question %s lacks its argument\n", q);
            return 2;
        }
        const char *arg = argv[++i];
        if (strcmp(q, "kind") == 0) {
            answer(qv_get_platform_path(ctx, global, arg));
        } else if (strcmp(q, "user") == 0) {
            answer(qv_get_user_path(ctx, global, arg));
        } else if (strcmp(q, "norm") == 0) {
            answer(qv_normalize_user_path(ctx, global, arg));
        } else if (strcmp(q, "find") == 0) {
            answer(qv_find_config_file(ctx, global, arg));
        } else if (strcmp(q, "all") == 0) {
            std::string joined;
            for (char **f = qv_find_all_config_files(ctx, global, arg); *f; f++)
                joined += (joined.empty() ? "" : ":") + std::string(*f);
            answer(joined.c_str());
        } else if ((strcmp(q, "file") == 0 || strcmp(q, "mkdir") == 0) && i + 1 < argc) {
            const char *name = argv[++i];
            if (strcmp(q, "mkdir") == 0)
                qv_mk_user_dir(global, arg, name);
            answer(qv_find_user_file(ctx, global, arg, name));
        } else {
            fprintf(stderr, "unknown question %s\n", q);
            return 2;
        }
    }
    if (log_lines) {
        while (qv_log_buffer_entry *e = qv_msg_log_buffer_read(log_lines)) {
            printf("log: %s: %s", qv_log_levels[e->level], e->text);
            ta_free(e);
        }
        qv_msg_log_buffer_destroy(log_lines);
        qv_msg_uninit(global);
    }
    ta_free(ctx);
    return 0;
}
