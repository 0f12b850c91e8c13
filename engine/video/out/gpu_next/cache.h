// The output's on-disk caches: objects stored as "<name>_<16 hex digits of
// the key>" files in one directory, pruned by last access when the output
// closes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "common/global.h"
#include "common/msg.h"
#include "misc/bstr.h"

struct gpu_next_cache {
    struct qv_log *log = {};
    struct qov_global *global = {};
    char *dir = {};          // null: the cache is disabled
    const char *name = {};   // "shader" or "icc"
    size_t size_limit = {};  // bytes kept regardless of age
};

// Older files are pruned only while the cache holds more than its limit.
constexpr int64_t kCacheKeepSeconds = 86400;

// Sets the cache up under the expanded `dir_opt`, else the user's "cache"
// directory (created); false when there is none. `name` must outlive it.
bool cache_init(struct gpu_next_cache *cache, void *talloc, struct qv_log *log, struct qov_global *global,
                const char *name, size_t size_limit, const char *dir_opt);
// Writes an object (atomically) unless a file of its size is there; an
// object without data removes its file.
void cache_save_obj(struct gpu_next_cache *cache, uint64_t key, const void *data, size_t size);
// The object's bytes (under talloc), or empty when there is no file.
struct bstr cache_load_obj(struct gpu_next_cache *cache, void *talloc, uint64_t key);
// Prunes the directory: newest files first, once the running size exceeds
// the limit every file unused for kCacheKeepSeconds is removed.
void cache_uninit(struct gpu_next_cache *cache);
