// Directory kinds that come from the environment: the configuration
// directory (or the old ~/.qov), the cache and the system-wide directory.
// They are worked out once, at the first question, and then stay fixed.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "misc/path_utils.h"
#include "osdep/path.h"

namespace {

struct darwin_paths {
    std::string home;
    std::string old_home;
    std::string cache;
    std::string old_cache;
};

darwin_paths *paths;
pthread_once_t path_init_once = PTHREAD_ONCE_INIT;

bool is_set(const char *s)
{
    return s && s[0];
}

// Kept whole rather than in fixed buffers: a cut directory name would name
// some other directory.
void path_init(void)
{
    paths = new darwin_paths();
    const char *home = getenv("HOME");
    const char *xdg_config = getenv("XDG_CONFIG_HOME");

    if (is_set(xdg_config)) {
        paths->home = std::string(xdg_config) + "/qov";
    } else if (is_set(home)) {
        paths->home = std::string(home) + "/.config/qov";
    }

    if (is_set(home)) {
        paths->old_home = std::string(home) + "/.qov";
        paths->old_cache = std::string(home) + "/.qov/cache";
        paths->cache = std::string(home) + "/Library/Caches/" QOV_ENGINE_IDENTIFIER;
    }

    // Users of the old layout keep it until they make the new directory.
    if (!paths->old_home.empty() && qv_path_exists(paths->old_home.c_str()) &&
        !qv_path_exists(paths->home.empty() ? nullptr : paths->home.c_str())) {
        paths->home = paths->old_home;
        paths->cache = paths->old_cache;
        paths->old_home.clear();
        paths->old_cache.clear();
    }
}

}  // namespace

const char *qv_get_platform_path_darwin(void *, const char *type)
{
    pthread_once(&path_init_once, path_init);
    if (strcmp(type, "home") == 0)
        return paths->home.c_str();
    if (strcmp(type, "old_home") == 0)
        return paths->old_home.c_str();
    if (strcmp(type, "cache") == 0)
        return paths->cache.c_str();
    if (strcmp(type, "global") == 0)
        return "/usr/local/etc/qov";
    // "desktop" is answered with the live HOME before this resolver is asked;
    // there is no fallback for it here.
    return nullptr;
}
