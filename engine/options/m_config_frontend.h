// The option front end: sets options by name (command line, configuration
// files, client interface), resolves aliases and name forms, applies set
// flags, keeps backups, and publishes changes to the option storage.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "misc/bstr.h"
#include "options/m_config_core.h"
#include "options/m_option.h"

struct qv_log;
struct qov_global;
struct qov_node;

// Set flags.
#define SETOPT_PRE_PARSE_ONLY 1
#define SETOPT_CHECK_ONLY 2
#define SETOPT_FROM_CONFIG_FILE 4
#define SETOPT_FROM_CMDLINE 8
#define SETOPT_BACKUP 16
#define SETOPT_PRESERVE_CMDLINE 32
#define SETOPT_NO_PRE_PARSE 128
#define SETOPT_NO_OVERWRITE 256

// Backup record flags.
#define BACKUP_FILE_LOCAL 1
#define BACKUP_KEEP_NEW_VALUE 2

// Entry marks.
#define M_CFG_MARK_CMDLINE (1 << 0)
#define M_CFG_MARK_CONFIG_FILE (1 << 1)
#define M_CFG_MARK_FILE_LOCAL (1 << 2)
#define M_CFG_MARK_WARNED (1 << 3)
#define M_CFG_MARK_DEFERRED (1 << 4)

struct m_config_option {
    uint8_t marks;
    int32_t id;
    const char *name;
    const struct m_option *opt;
    void *data; // the value in the front end's cache, or NULL
};

struct m_config_backup {
    struct m_config_backup *next;
    struct m_config_option *co;
    int flags;
    void *backup;
    void *nval; // with BACKUP_KEEP_NEW_VALUE only
};

struct m_profile;
struct m_obj_desc;

struct m_config {
    struct qv_log *log;
    struct qov_global *global;
    struct m_config_option *opts;
    int num_opts;
    // Indexes of opts ordered by name (equal names in entry order), for
    // lookup by bisection.
    int *opts_by_name;

    struct m_profile *profiles;
    char **profile_stack;
    int profile_depth;
    struct m_config_backup **profile_backup_tmp;
    int profile_backup_flags;

    struct m_config_backup *backup_opts;
    struct m_config_backup *watch_later_backup_opts;

    bool use_profiles;
    bool is_toplevel;
    int (*includefunc)(void *ctx, char *filename, int flags);
    void *includefunc_ctx;
    void (*option_change_callback)(void *ctx, struct m_config_option *co, int flags, bool self_update);
    void *option_change_callback_ctx;
    int recursion_depth;

    void *optstruct;
    struct m_config_cache *cache;
    struct m_config_shadow *shadow;
};

struct m_config *m_config_new(void *ta_parent, struct qv_log *log, const struct m_sub_options *root);

// A front end over an object description's options without storage, to
// check sub-option names and values.
struct m_config *m_config_from_obj_desc_noalloc(void *ta_parent, struct qv_log *log, struct m_obj_desc *desc);

// A front end over an object description's options, storing values of the
// description's private size when a global is given; args are name and
// value texts in pairs, ended by NULL. NULL when an argument is refused.
struct m_config *m_config_from_obj_desc_and_args(void *ta_parent, struct qv_log *log, struct qov_global *global,
                                                 struct m_obj_desc *desc, char **args);

struct m_config_option *m_config_get_co_raw(const struct m_config *config, struct bstr name);
struct m_config_option *m_config_get_co_any(const struct m_config *config, struct bstr name);
struct m_config_option *m_config_get_co(const struct m_config *config, struct bstr name);
int m_config_get_co_count(struct m_config *config);
struct m_config_option *m_config_get_co_index(struct m_config *config, int index);
const void *m_config_get_co_default(const struct m_config *config, struct m_config_option *co);
const char *m_config_get_positional_option(const struct m_config *config, int n);
char **m_config_list_options(void *ta_parent, const struct m_config *config);
void m_config_mark_co_flags(struct m_config_option *co, int flags);

int m_config_set_option_raw(struct m_config *config, struct m_config_option *co, void *data, int flags);
int m_config_set_option_cli(struct m_config *config, struct bstr name, struct bstr param, int flags);
int m_config_set_option_node(struct m_config *config, struct bstr name, struct qov_node *data, int flags);
int m_config_option_requires_param(struct m_config *config, struct bstr name);

void m_config_backup_opt(struct m_config *config, const char *opt);
void m_config_backup_all_opts(struct m_config *config);
void m_config_backup_watch_later_opts(struct m_config *config);
void m_config_restore_backups(struct m_config *config);
bool m_config_watch_later_backup_opt_changed(struct m_config *config, char *opt_name);
// Backs one entry up into a list (used by profiles with restore data).
void m_config_ensure_backup(struct m_config_backup **list, int flags, struct m_config_option *co);
void m_config_restore_backup_list(struct m_config *config, struct m_config_backup **list);

void m_config_notify_change_opt_ptr(struct m_config *config, void *ptr);
void m_config_notify_change_opt_ptr_notify(struct m_config *config, void *ptr);

// Changes made through other caches of the storage reach the option-change
// callback on the thread that serves the queue (self-update false).
struct qv_dispatch_queue;
void m_config_set_update_dispatch_queue(struct m_config *config, struct qv_dispatch_queue *dispatch);

void m_config_print_option_list(const struct m_config *config, const char *name);
