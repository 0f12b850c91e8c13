// Option storage: group registry, shared values, change counter and forced
// updates; option caches with incremental scans and wakeup listeners.
#include "options/m_config_core.h"

#include <stdio.h>
#include <string.h>

#include "common/global.h"
#include "misc/dispatch.h"
#include "misc/qv_assert.h"
#include "common/msg.h"
#include "options/m_option_obj_settings.h"
#include "osdep/threads.h"
#include "ta/ta.h"

struct m_config_cache_state {
    struct m_config_values *data;
    struct m_config_values *shared;
    struct m_config_shadow *shadow;
    int group_start, group_end;
    uint64_t seen;
    bool listed;
    int scan_group, scan_row;
    qv_dispatch_queue *wakeup_dispatch_queue;
    void (*wakeup_dispatch_cb)(void *ctx);
    void *wakeup_dispatch_cb_ctx;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;
};

static bool opt_has_storage(const m_option *opt)
{
    return opt->offset >= 0 && opt->type->size != 0;
}

static const char *concat_name(char *buf, size_t buf_size, const char *a, const char *b)
{
    if (!a[0])
        return b;
    if (!b[0])
        return a;
    snprintf(buf, buf_size, "%s-%s", a, b);
    return buf;
}

static int32_t make_id(int group, int row)
{
    return (int32_t)((uint32_t)group << 16) | row;
}

static void split_id(struct m_config_shadow *shadow, int32_t id, int *group, int *row)
{
    qv_assert(id >= 0);
    *group = id >> 16;
    *row = id & 0xffff;
    qv_assert(*group < shadow->num_groups);
    qv_assert(*row < shadow->groups[*group].opt_count);
}

// Registration

static void add_obj_list_groups(struct m_config_shadow *shadow, int group_index, const m_obj_list *list);

static void add_sub_group(struct m_config_shadow *shadow, const char *name_prefix, int parent_index,
                          int parent_offset, const struct m_sub_options *subopts)
{
    for (int n = 0; n < shadow->num_groups; n++)
        qv_assert(shadow->groups[n].group != subopts);

    if (!name_prefix)
        name_prefix = "";
    if (subopts->prefix && subopts->prefix[0]) {
        qv_assert(!name_prefix[0]);
        name_prefix = subopts->prefix;
    }
    qv_assert(!(subopts->change_flags & ~(uint64_t)UPDATE_OPTS_MASK));
    qv_assert(parent_index >= -1 && parent_index < shadow->num_groups);

    int group_index = shadow->num_groups;
    QV_TARRAY_GROW(shadow, shadow->groups, group_index);
    shadow->groups[group_index] = (m_config_group_entry){
        .group = subopts,
        .opt_count = 0,
        .group_count = 0,
        .parent_index = parent_index,
        .parent_offset = parent_offset,
        .name_prefix = ta_xstrdup(shadow, name_prefix),
    };
    shadow->num_groups++;

    for (int i = 0; subopts->opts && subopts->opts[i].name; i++) {
        const m_option *opt = &subopts->opts[i];
        if (opt->type == &m_option_type_subconfig) {
            const m_sub_options *new_subopts = (const m_sub_options *)opt->priv;
            if (opt_has_storage(opt) && subopts->defaults) {
                // Sub-group structures are never given in place in defaults.
                void *const *ptr = (void *const *)((const char *)subopts->defaults + opt->offset);
                qv_assert(!*ptr);
            }
            char buf[80];
            const char *prefix = concat_name(buf, sizeof(buf), name_prefix, opt->name);
            add_sub_group(shadow, prefix, group_index, opt->offset, new_subopts);
        } else if (opt->type == &m_option_type_obj_settings_list) {
            add_obj_list_groups(shadow, group_index, (const m_obj_list *)opt->priv);
        }
        shadow->groups[group_index].opt_count = i + 1;
    }

    if (subopts->get_sub_options) {
        for (int i = 0;; i++) {
            const m_sub_options *sub = nullptr;
            if (!subopts->get_sub_options(i, &sub))
                break;
            if (sub)
                add_sub_group(shadow, nullptr, group_index, -1, sub);
        }
    }

    shadow->groups[group_index].group_count = shadow->num_groups - group_index;
}

// Groups of the objects of an object settings list row.
static void add_obj_list_groups(struct m_config_shadow *shadow, int group_index, const m_obj_list *list)
{
    m_obj_desc desc;
    for (int n = 0; list->get_desc(&desc, n); n++) {
        if (desc.global_opts)
            add_sub_group(shadow, nullptr, group_index, -1, desc.global_opts);
        if (list->use_global_options && desc.options) {
            m_sub_options *conf = ta_xnew(shadow, m_sub_options);
            conf->prefix = desc.options_prefix;
            conf->opts = desc.options;
            conf->size = desc.priv_size;
            conf->defaults = desc.priv_defaults;
            add_sub_group(shadow, nullptr, group_index, -1, conf);
        }
    }
}

// Values

static void free_values_destructor(void *p)
{
    m_config_values *data = (m_config_values *)p;
    m_config_shadow *shadow = data->shadow;
    for (int i = 0; i < data->num_gdata; i++) {
        const m_sub_options *group = shadow->groups[data->group_index + i].group;
        char *structure = (char *)data->gdata[i].structure;
        for (int n = 0; group->opts && group->opts[n].name; n++) {
            const m_option *opt = &group->opts[n];
            if (opt_has_storage(opt) && opt->type->free)
                opt->type->free(structure + opt->offset);
        }
    }
}

static m_config_group_values *find_gdata(m_config_values *data, int group_index)
{
    int rel = group_index - data->group_index;
    if (rel < 0 || rel >= data->num_gdata)
        return nullptr;
    return &data->gdata[rel];
}

static m_config_values *allocate_values(m_config_shadow *shadow, void *ta_parent, int group_index,
                                        m_config_values *copy)
{
    qv_assert(group_index >= 0 && group_index < shadow->num_groups);
    int count = shadow->groups[group_index].group_count;
    qv_assert(count >= 1);

    m_config_values *data = ta_xnew(ta_parent, m_config_values);
    data->shadow = shadow;
    data->group_index = group_index;
    data->gdata = ta_xznew_array(data, m_config_group_values, count);
    ta_set_destructor(data, free_values_destructor);

    for (int n = group_index; n < group_index + count; n++) {
        qv_assert(n == group_index + data->num_gdata);
        const m_config_group_entry *entry = &shadow->groups[n];
        const m_sub_options *opts = entry->group;
        m_config_group_values *gdata = &data->gdata[data->num_gdata++];
        gdata->structure = ta_xzalloc_size(data, opts->size ? opts->size : 1);
        m_config_group_values *src_gdata = copy ? find_gdata(copy, n) : nullptr;
        gdata->stamp = src_gdata ? src_gdata->stamp : 0;

        if (opts->defaults && opts->size)
            memcpy(gdata->structure, opts->defaults, opts->size);

        for (int i = 0; opts->opts && opts->opts[i].name; i++) {
            const m_option *opt = &opts->opts[i];
            if (!opt_has_storage(opt))
                continue;
            void *dst = (char *)gdata->structure + opt->offset;
            const void *src = src_gdata ? (const char *)src_gdata->structure + opt->offset
                                        : opt->defval ? opt->defval : dst;
            if (opt->type->free) {
                // Deep copy: the bytes in place may be a shared default.
                m_option_value temp = {};
                memcpy(&temp, src, opt->type->size);
                memset(dst, 0, opt->type->size);
                opt->type->copy(opt, dst, &temp);
            } else if (src != dst) {
                memcpy(dst, src, opt->type->size);
            }
        }

        if (entry->parent_index >= 0 && entry->parent_offset >= 0) {
            m_config_group_values *parent = find_gdata(data, entry->parent_index);
            if (entry->parent_index >= group_index) {
                qv_assert(parent);
                *(void **)((char *)parent->structure + entry->parent_offset) = gdata->structure;
            }
        }
    }
    return data;
}

static void shadow_destroy(void *p)
{
    m_config_shadow *shadow = (m_config_shadow *)p;
    qv_assert(shadow->num_listeners == 0);
    ta_free(shadow->data);
    pthread_mutex_destroy(&shadow->lock);
}

struct m_config_shadow *m_config_shadow_new(const struct m_sub_options *root)
{
    m_config_shadow *shadow = ta_xnew(nullptr, m_config_shadow);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    qv_ptcheck(pthread_mutex_init(&shadow->lock, &attr));
    pthread_mutexattr_destroy(&attr);
    ta_set_destructor(shadow, shadow_destroy);

    add_sub_group(shadow, nullptr, -1, -1, root);
    if (root->size)
        shadow->data = allocate_values(shadow, shadow, 0, nullptr);
    return shadow;
}

// Iteration and names

static bool get_next_opt(struct m_config_shadow *shadow, int32_t *p_id, int group_start, int group_end)
{
    int group, row;
    if (*p_id == -1) {
        group = group_start;
        row = -1;
    } else {
        split_id(shadow, *p_id, &group, &row);
        qv_assert(group >= group_start && group < group_end);
    }
    row++;
    while (group < group_end) {
        const m_config_group_entry *entry = &shadow->groups[group];
        if (row < entry->opt_count) {
            if (entry->group->opts[row].type != &m_option_type_subconfig) {
                *p_id = make_id(group, row);
                return true;
            }
            row++;
            continue;
        }
        group++;
        row = 0;
    }
    return false;
}

bool m_config_shadow_get_next_opt(struct m_config_shadow *shadow, int32_t *p_id)
{
    return get_next_opt(shadow, p_id, 0, shadow->num_groups);
}

bool m_config_cache_get_next_opt(struct m_config_cache *cache, int32_t *p_id)
{
    m_config_cache_state *in = cache->internal;
    return get_next_opt(cache->shadow, p_id, in->group_start, in->group_end);
}

const struct m_option *m_config_shadow_get_opt(struct m_config_shadow *shadow, int32_t id)
{
    int group, row;
    split_id(shadow, id, &group, &row);
    return &shadow->groups[group].group->opts[row];
}

const char *m_config_shadow_get_opt_name(struct m_config_shadow *shadow, int32_t id, char *buf,
                                         size_t buf_size)
{
    int group, row;
    split_id(shadow, id, &group, &row);
    const m_config_group_entry *entry = &shadow->groups[group];
    return concat_name(buf, buf_size, entry->name_prefix, entry->group->opts[row].name);
}

const char *m_config_shadow_get_alias_from_opt(struct m_config_shadow *shadow, int32_t id, char *buf,
                                               size_t buf_size)
{
    int group, row;
    split_id(shadow, id, &group, &row);
    const m_config_group_entry *entry = &shadow->groups[group];
    const m_option *opt = &entry->group->opts[row];
    const char *target = (const char *)opt->priv;
    if (!opt->alias_use_prefix)
        return target;
    return concat_name(buf, buf_size, entry->name_prefix, target);
}

const void *m_config_shadow_get_opt_default(struct m_config_shadow *shadow, int32_t id)
{
    int group, row;
    split_id(shadow, id, &group, &row);
    const m_sub_options *subopts = shadow->groups[group].group;
    const m_option *opt = &subopts->opts[row];
    if (opt->offset < 0)
        return nullptr;
    if (opt->defval)
        return opt->defval;
    if (subopts->defaults)
        return (const char *)subopts->defaults + opt->offset;
    return &m_option_value_default;
}

// Caches

static void cache_destroy(void *p)
{
    m_config_cache *cache = (m_config_cache *)p;
    // Also unregisters the wakeup callback.
    m_config_cache_set_dispatch_change_cb(cache, nullptr, nullptr, nullptr);
}

struct m_config_cache *m_config_cache_from_shadow(void *ta_parent, struct m_config_shadow *shadow,
                                                  const struct m_sub_options *group)
{
    int group_index = -1;
    for (int n = 0; n < shadow->num_groups; n++) {
        if (shadow->groups[n].group == group) {
            group_index = n;
            break;
        }
    }
    qv_assert(group_index >= 0);

    struct alloc {
        m_config_cache cache;
        m_config_cache_state state;
    };
    alloc *a = ta_xnew(ta_parent, alloc);
    m_config_cache *cache = &a->cache;
    m_config_cache_state *in = &a->state;
    ta_set_destructor(cache, cache_destroy);
    cache->internal = in;
    cache->shadow = shadow;
    in->shadow = shadow;
    in->shared = shadow->data;

    qv_ptcheck(pthread_mutex_lock(&shadow->lock));
    in->data = allocate_values(shadow, cache, group_index, shadow->data);
    qv_ptcheck(pthread_mutex_unlock(&shadow->lock));

    cache->opts = in->data->gdata[0].structure;
    in->group_start = in->data->group_index;
    in->group_end = in->group_start + in->data->num_gdata;
    qv_assert(in->group_end - in->group_start == shadow->groups[group_index].group_count);
    in->scan_group = -1;
    return cache;
}

struct m_config_cache *m_config_cache_alloc(void *ta_parent, struct qov_global *global,
                                            const struct m_sub_options *group)
{
    return m_config_cache_from_shadow(ta_parent, global->config, group);
}

static const m_config_forced_update *find_forced(const m_config_group_values *gsrc, const char *name)
{
    for (int n = 0; n < gsrc->forced_count; n++) {
        if (strcmp(gsrc->forced[n].name, name) == 0)
            return &gsrc->forced[n];
    }
    return nullptr;
}

uint64_t m_config_cache_get_option_change_mask(struct m_config_cache *cache, int32_t id)
{
    m_config_shadow *shadow = cache->shadow;
    int group, row;
    split_id(shadow, id, &group, &row);
    m_config_cache_state *in = cache->internal;
    qv_assert(group >= in->group_start && group < in->group_end);
    uint64_t mask = shadow->groups[group].group->opts[row].flags & UPDATE_OPTS_MASK;
    while (group != in->group_start) {
        mask |= shadow->groups[group].group->change_flags;
        group = shadow->groups[group].parent_index;
    }
    return mask;
}

// One step of the scan under the lock: copies and reports the next changed
// option, or returns false when the scan is done.
static bool update_next_option(m_config_cache *cache, void **p_opt)
{
    m_config_cache_state *in = cache->internal;
    m_config_values *dst = in->data;
    m_config_values *src = in->shared;
    qv_assert(src->group_index == 0);
    *p_opt = nullptr;

    while (in->scan_group >= 0 && in->scan_group < in->group_end) {
        m_config_group_values *gdst = find_gdata(dst, in->scan_group);
        m_config_group_values *gsrc = find_gdata(src, in->scan_group);
        qv_assert(gdst && gsrc);
        if (gdst->stamp >= gsrc->stamp) {
            in->scan_group++;
            in->scan_row = 0;
            continue;
        }
        const m_sub_options *group = in->shadow->groups[in->scan_group].group;
        const m_option *opts = group->opts;
        int count = in->shadow->groups[in->scan_group].opt_count;
        for (; in->scan_row < count; in->scan_row++) {
            const m_option *opt = &opts[in->scan_row];
            if (!opt_has_storage(opt))
                continue;
            void *vdst = (char *)gdst->structure + opt->offset;
            void *vsrc = (char *)gsrc->structure + opt->offset;
            bool equal = gdst->structure == gsrc->structure || !opt->type->equal ||
                         opt->type->equal(opt, vsrc, vdst);
            // A forced write counts when it happened after this copy was
            // last brought up to date, even if later writes moved the counter.
            bool forced = false;
            if (opt->force_update) {
                const m_config_forced_update *fu = find_forced(gsrc, opt->name);
                forced = fu && fu->stamp > gdst->stamp;
            }
            if (equal && !forced)
                continue;

            uint64_t mask = m_config_cache_get_option_change_mask(cache, make_id(in->scan_group, in->scan_row));
            if (cache->debug && !equal) {
                bool shown = opt->type->print && !(opt->flags & OPTF_SECRET);
                char *vdst_s = shown ? opt->type->print(opt, vdst) : ta_xstrdup(nullptr, "<redacted>");
                char *vsrc_s = shown ? opt->type->print(opt, vsrc) : ta_xstrdup(nullptr, "<redacted>");
                qv_msg(cache->debug, QV_MSGL_WARN, "Option '%s' changed from '%s' to' %s' (flags = 0x%llx)\n",
                       opt->name, vdst_s ? vdst_s : "", vsrc_s ? vsrc_s : "", (unsigned long long)mask);
                ta_free(vdst_s);
                ta_free(vsrc_s);
            }
            opt->type->copy(opt, vdst, vsrc);
            cache->change_flags |= mask;
            in->scan_row++;
            *p_opt = vdst;
            return true;
        }
        gdst->stamp = gsrc->stamp;
        in->scan_group++;
        in->scan_row = 0;
    }
    in->scan_group = -1;
    return false;
}

static uint64_t load_counter(m_config_shadow *shadow)
{
    return __atomic_load_n(&shadow->counter, __ATOMIC_SEQ_CST);
}

bool m_config_cache_update(struct m_config_cache *cache)
{
    m_config_cache_state *in = cache->internal;
    m_config_shadow *shadow = in->shadow;
    uint64_t now = load_counter(shadow);
    if (now <= in->seen)
        return false;
    in->seen = now;
    in->scan_group = in->group_start;
    in->scan_row = 0;

    qv_ptcheck(pthread_mutex_lock(&shadow->lock));
    void *opt;
    bool res = update_next_option(cache, &opt);
    while (opt)
        update_next_option(cache, &opt);
    qv_ptcheck(pthread_mutex_unlock(&shadow->lock));
    return res;
}

bool m_config_cache_get_next_changed(struct m_config_cache *cache, void **out_ptr)
{
    m_config_cache_state *in = cache->internal;
    m_config_shadow *shadow = in->shadow;
    *out_ptr = nullptr;
    uint64_t now = load_counter(shadow);
    if (now > in->seen) {
        in->seen = now;
        in->scan_group = in->group_start;
        in->scan_row = 0;
    } else if (in->scan_group < 0) {
        return false;
    }
    qv_ptcheck(pthread_mutex_lock(&shadow->lock));
    bool res = update_next_option(cache, out_ptr);
    qv_ptcheck(pthread_mutex_unlock(&shadow->lock));
    return res;
}

static bool find_opt(m_config_cache *cache, void *ptr, int *p_group, int *p_row)
{
    m_config_cache_state *in = cache->internal;
    for (int n = in->group_start; n < in->group_end; n++) {
        const m_config_group_entry *entry = &in->shadow->groups[n];
        char *structure = (char *)find_gdata(in->data, n)->structure;
        for (int i = 0; i < entry->opt_count; i++) {
            const m_option *opt = &entry->group->opts[i];
            if (opt_has_storage(opt) && structure + opt->offset == ptr) {
                *p_group = n;
                *p_row = i;
                return true;
            }
        }
    }
    return false;
}

bool m_config_cache_write_opt(struct m_config_cache *cache, void *ptr)
{
    m_config_cache_state *in = cache->internal;
    m_config_shadow *shadow = in->shadow;
    int group_idx = -1, row = -1;
    qv_assert(find_opt(cache, ptr, &group_idx, &row));
    const m_option *opt = &shadow->groups[group_idx].group->opts[row];

    qv_ptcheck(pthread_mutex_lock(&shadow->lock));
    m_config_group_values *gdst = find_gdata(in->shared, group_idx);
    m_config_group_values *gsrc = find_gdata(in->data, group_idx);
    qv_assert(gdst && gsrc);
    void *vdst = (char *)gdst->structure + opt->offset;

    bool changed = (ptr != vdst && opt->type->equal && !opt->type->equal(opt, ptr, vdst)) ||
                   opt->force_update;
    if (changed) {
        opt->type->copy(opt, vdst, ptr);
        gdst->stamp = __atomic_add_fetch(&shadow->counter, 1, __ATOMIC_SEQ_CST);
        for (int n = 0; n < shadow->num_listeners; n++) {
            m_config_cache_state *listener = shadow->listeners[n];
            if (listener->wakeup_cb && find_gdata(listener->data, group_idx))
                listener->wakeup_cb(listener->wakeup_ctx);
        }
    }
    if (opt->force_update) {
        m_config_forced_update *fu = (m_config_forced_update *)find_forced(gdst, opt->name);
        if (fu) {
            fu->stamp = gdst->stamp;
        } else {
            m_config_forced_update rec = {ta_xstrdup(shadow->data, opt->name), gdst->stamp};
            QV_TARRAY_APPEND(shadow->data, gdst->forced, gdst->forced_count, rec);
        }
    }
    qv_ptcheck(pthread_mutex_unlock(&shadow->lock));
    return changed;
}

void *m_config_cache_get_opt_data(struct m_config_cache *cache, int32_t id)
{
    m_config_shadow *shadow = cache->shadow;
    int group, row;
    split_id(shadow, id, &group, &row);
    m_config_cache_state *in = cache->internal;
    qv_assert(group >= in->group_start && group < in->group_end);
    const m_option *opt = &shadow->groups[group].group->opts[row];
    if (!opt_has_storage(opt))
        return nullptr;
    return (char *)find_gdata(in->data, group)->structure + opt->offset;
}

void m_config_cache_set_wakeup_cb(struct m_config_cache *cache, void (*cb)(void *ctx), void *ctx)
{
    m_config_cache_state *in = cache->internal;
    m_config_shadow *shadow = in->shadow;
    qv_ptcheck(pthread_mutex_lock(&shadow->lock));
    if (in->listed) {
        int found = 0;
        for (int n = 0; n < shadow->num_listeners; n++) {
            if (shadow->listeners[n] == in) {
                memmove(&shadow->listeners[n], &shadow->listeners[n + 1],
                        (shadow->num_listeners - n - 1) * sizeof(shadow->listeners[0]));
                shadow->num_listeners--;
                found++;
                break;
            }
        }
        for (int n = 0; n < shadow->num_listeners; n++)
            qv_assert(shadow->listeners[n] != in);
        qv_assert(found == 1);
        if (!shadow->num_listeners) {
            ta_free(shadow->listeners);
            shadow->listeners = nullptr;
        }
        in->listed = false;
    }
    in->wakeup_cb = nullptr;
    in->wakeup_ctx = nullptr;
    if (cb) {
        QV_TARRAY_APPEND(shadow, shadow->listeners, shadow->num_listeners, in);
        in->listed = true;
        in->wakeup_cb = cb;
        in->wakeup_ctx = ctx;
    }
    qv_ptcheck(pthread_mutex_unlock(&shadow->lock));
}

// Runs on the writing thread under the storage lock: only queues the owner's
// callback, so that it runs on the queue's thread.
static void dispatch_notify(void *p)
{
    m_config_cache_state *in = (m_config_cache_state *)p;
    qv_assert(in->wakeup_dispatch_queue);
    qv_dispatch_enqueue_notify(in->wakeup_dispatch_queue, in->wakeup_dispatch_cb, in->wakeup_dispatch_cb_ctx);
}

void m_config_cache_set_dispatch_change_cb(struct m_config_cache *cache, struct qv_dispatch_queue *dispatch,
                                           void (*cb)(void *ctx), void *ctx)
{
    m_config_cache_state *in = cache->internal;

    // No writer can queue the old callback once it is unregistered; drop
    // what it queued already (the caller is the thread serving that queue).
    m_config_cache_set_wakeup_cb(cache, nullptr, nullptr);
    if (in->wakeup_dispatch_queue)
        qv_dispatch_cancel_fn(in->wakeup_dispatch_queue, in->wakeup_dispatch_cb, in->wakeup_dispatch_cb_ctx);
    in->wakeup_dispatch_queue = nullptr;
    in->wakeup_dispatch_cb = nullptr;
    in->wakeup_dispatch_cb_ctx = nullptr;

    if (cb) {
        in->wakeup_dispatch_queue = dispatch;
        in->wakeup_dispatch_cb = cb;
        in->wakeup_dispatch_cb_ctx = ctx;
        m_config_cache_set_wakeup_cb(cache, dispatch_notify, in);
    }
}

// Snapshots

void *qv_get_config_group(void *ta_parent, struct qov_global *global, const struct m_sub_options *group)
{
    m_config_cache *cache = m_config_cache_alloc(nullptr, global, group);
    // The structure owns the cache (and so the values it points into).
    void *opts = cache->opts;
    ta_set_parent(opts, ta_parent);
    ta_set_parent(cache, opts);
    return opts;
}

void *m_config_group_from_desc(void *ta_parent, struct qv_log *log, struct qov_global *global,
                               struct m_obj_desc *desc)
{
    (void)log;
    m_config_shadow *shadow = global->config;
    for (int n = 0; n < shadow->num_groups; n++) {
        const m_sub_options *group = shadow->groups[n].group;
        if (desc->options && group->opts == desc->options)
            return qv_get_config_group(ta_parent, global, group);
    }
    void *d = ta_xzalloc_size(ta_parent, desc->priv_size > 0 ? desc->priv_size : 1);
    if (desc->priv_defaults && desc->priv_size > 0)
        memcpy(d, desc->priv_defaults, desc->priv_size);
    return d;
}
