// Per-thread caches of the video-output and front-end option groups, a
// snapshot of the root group, change polling and writes of three window
// options. Everything is allocated under the parent given at construction.
#pragma once

struct m_config_cache;
struct qov_global;
struct qv_vo_opts;
struct macos_opts;
struct QVOpts;

namespace qv_mac {

class OptionHelper {
public:
    OptionHelper(void *ta_parent, struct qov_global *global);

    struct m_config_cache *voCachePtr;
    struct m_config_cache *macCachePtr;
    void *rootRawPtr;

    const struct qv_vo_opts *vo() const;
    const struct macos_opts *mac() const;
    const struct QVOpts *root() const;

    // The next changed option of the group (its value's address in the
    // cache's values), or false when none is left.
    bool nextChangedOption(void **property);
    bool nextChangedMacOption(void **property);
    void setOption_fullscreen(bool value);
    void setOption_minimized(bool value);
    void setOption_maximized(bool value);
    // cb(context) runs on the changing thread whenever another thread
    // changes an option of the front-end group.
    void setMacOptionCallback(void (*cb)(void *ctx), void *context);
};

}  // namespace qv_mac
