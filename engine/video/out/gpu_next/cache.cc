// The output's on-disk caches (see cache.h).
#include "video/out/gpu_next/cache.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "misc/io_utils.h"
#include "misc/path_utils.h"
#include "misc/qv_assert.h"
#include "options/path.h"
#include "osdep/timer.h"
#include "stream/stream.h"
#include "ta/ta.h"

namespace {

constexpr int kMaxObjectSize = 2147483646;

char *object_path(void *talloc, const struct gpu_next_cache *cache, uint64_t key)
{
    return ta_xasprintf(talloc, "%s/%s_%016llx", cache->dir, cache->name, (unsigned long long)key);
}

double ms_since(int64_t start_ns)
{
    return (double)(qv_time_ns() - start_ns) / 1e6;
}

struct cache_file {
    std::string path;
    size_t size;
    time_t atime;
};

// The regular files named "<name>_" and exactly 16 more characters.
std::vector<cache_file> list_objects(const struct gpu_next_cache *cache)
{
    std::vector<cache_file> files;
    DIR *d = opendir(cache->dir);
    if (!d)
        return files;
    std::string prefix = std::string(cache->name) + "_";
    while (struct dirent *e = readdir(d)) {
        std::string fname = e->d_name;
        if (fname.size() != prefix.size() + 16 || fname.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string path = std::string(cache->dir) + "/" + fname;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({path, (size_t)st.st_size, st.st_atime});
    }
    closedir(d);
    return files;
}

bool compare_atime(const cache_file &a, const cache_file &b)
{
    return a.atime > b.atime;
}

} // namespace

bool cache_init(struct gpu_next_cache *cache, void *talloc, struct qv_log *log, struct qov_global *global,
                const char *name, size_t size_limit, const char *dir_opt)
{
    *cache = gpu_next_cache{.log = log, .global = global, .name = name, .size_limit = size_limit};
    char *dir = dir_opt && dir_opt[0] ? qv_get_user_path(talloc, global, dir_opt)
                                      : qv_find_user_file(talloc, global, "cache", "");
    if (!dir || !dir[0])
        return false;
    qv_mkdirp(dir);
    cache->dir = dir;
    return true;
}

void cache_save_obj(struct gpu_next_cache *cache, uint64_t key, const void *data, size_t size)
{
    void *ta = ta_xnew_context(nullptr);
    char *path = object_path(ta, cache, key);
    if (!data || !size) {
        unlink(path);
        ta_free(ta);
        return;
    }
    struct stat st;
    if (stat(path, &st) == 0 && (size_t)st.st_size == size) {
        QV_DBG(cache->log, "%s: key(%llx), size(%zu)\n", "cache_save_obj", (unsigned long long)key, size);
        ta_free(ta);
        return;
    }
    int64_t start = qv_time_ns();
    qv_save_to_file(path, data, size);
    QV_DBG(cache->log, "%s: key(%llx), size(%zu), save time(%.3f ms)\n", "cache_save_obj", (unsigned long long)key,
           size, ms_since(start));
    ta_free(ta);
}

struct bstr cache_load_obj(struct gpu_next_cache *cache, void *talloc, uint64_t key)
{
    void *ta = ta_xnew_context(nullptr);
    char *path = object_path(ta, cache, key);
    struct bstr res = {};
    if (access(path, F_OK) == 0) {
        int64_t start = qv_time_ns();
        res = stream_read_file(path, talloc, cache->global, kMaxObjectSize);
        QV_DBG(cache->log, "%s: key(%llx), size(%zu), load time(%.3f ms)\n", "cache_load_obj",
               (unsigned long long)key, res.len, ms_since(start));
    }
    ta_free(ta);
    return res;
}

void cache_uninit(struct gpu_next_cache *cache)
{
    if (!cache->dir)
        return;
    qv_assert(cache->name);
    std::vector<cache_file> files = list_objects(cache);
    std::sort(files.begin(), files.end(), compare_atime);
    time_t now = time(nullptr);
    size_t total = 0;
    for (const cache_file &f : files) {
        total += f.size;
        int64_t age = (int64_t)(now - f.atime);
        if (total <= cache->size_limit || age <= kCacheKeepSeconds)
            continue;
        QV_VERBOSE(cache->log, "Removing %s | size: %9zu bytes | last used: %9d seconds ago\n", f.path.c_str(),
                   f.size, (int)age);
        unlink(f.path.c_str());
    }
    cache->dir = nullptr;
}
