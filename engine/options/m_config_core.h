// Option storage shared by all threads of one player, and the per-thread
// option caches that copy from it. An owner refreshes its cache when it
// chooses, learns which options changed and with which change bits, and
// publishes its own changes through it.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "options/m_option.h"

struct qv_log;
struct qov_global;
struct qv_dispatch_queue;
struct m_obj_desc;
struct m_config_cache_state;

// Last write of a force_update row: its name and the counter of that write.
struct m_config_forced_update {
    char *name;
    uint64_t stamp;
};

struct m_config_group_values {
    void *structure;
    uint64_t stamp;
    struct m_config_forced_update *forced; // storage side only
    int forced_count;
};

// The values of one group and its whole subtree.
struct m_config_values {
    struct m_config_shadow *shadow;
    int group_index;
    struct m_config_group_values *gdata;
    int num_gdata;
};

struct m_config_group_entry {
    const struct m_sub_options *group;
    int opt_count;
    int group_count; // 1 + all groups beneath; [index, index + group_count) is the subtree
    int parent_index;
    int parent_offset;
    const char *name_prefix;
};

struct m_config_shadow {
    pthread_mutex_t lock;
    uint64_t counter; // atomic: read without the lock
    struct m_config_group_entry *groups;
    int num_groups;
    struct m_config_values *data;
    struct m_config_cache_state **listeners;
    int num_listeners;
};

struct m_config_cache {
    void *opts;
    uint64_t change_flags;
    struct qv_log *debug;
    struct m_config_shadow *shadow;
    struct m_config_cache_state *internal;
};

// Option ids: group index << 16 | row index; -1 starts an iteration.
struct m_config_shadow *m_config_shadow_new(const struct m_sub_options *root);
bool m_config_shadow_get_next_opt(struct m_config_shadow *shadow, int32_t *p_id);
bool m_config_cache_get_next_opt(struct m_config_cache *cache, int32_t *p_id);
const struct m_option *m_config_shadow_get_opt(struct m_config_shadow *shadow, int32_t id);
const char *m_config_shadow_get_opt_name(struct m_config_shadow *shadow, int32_t id, char *buf,
                                         size_t buf_size);
const char *m_config_shadow_get_alias_from_opt(struct m_config_shadow *shadow, int32_t id, char *buf,
                                               size_t buf_size);
const void *m_config_shadow_get_opt_default(struct m_config_shadow *shadow, int32_t id);

// A cache over the storage in the global's config field.
struct m_config_cache *m_config_cache_alloc(void *ta_parent, struct qov_global *global,
                                            const struct m_sub_options *group);
struct m_config_cache *m_config_cache_from_shadow(void *ta_parent, struct m_config_shadow *shadow,
                                                  const struct m_sub_options *group);
bool m_config_cache_update(struct m_config_cache *cache);
bool m_config_cache_get_next_changed(struct m_config_cache *cache, void **out_ptr);
bool m_config_cache_write_opt(struct m_config_cache *cache, void *ptr);
void *m_config_cache_get_opt_data(struct m_config_cache *cache, int32_t id);
uint64_t m_config_cache_get_option_change_mask(struct m_config_cache *cache, int32_t id);
// The callback runs on the writing thread with the storage lock held: it
// must only signal.
void m_config_cache_set_wakeup_cb(struct m_config_cache *cache, void (*cb)(void *ctx), void *ctx);
// Changes written by any thread queue cb (merged while one is pending) on
// the dispatch queue, so that it runs on the thread serving the queue. Call
// it, and free the cache, on that thread. A NULL callback unregisters and
// drops a notification still queued.
void m_config_cache_set_dispatch_change_cb(struct m_config_cache *cache, struct qv_dispatch_queue *dispatch,
                                           void (*cb)(void *ctx), void *ctx);

// A snapshot of the group's current values; freeing the returned structure
// frees everything behind it. It never changes.
void *qv_get_config_group(void *ta_parent, struct qov_global *global, const struct m_sub_options *group);

// The values of a driver or filter description: a snapshot of its registered
// group, or else its private defaults.
void *m_config_group_from_desc(void *ta_parent, struct qv_log *log, struct qov_global *global,
                               struct m_obj_desc *desc);
