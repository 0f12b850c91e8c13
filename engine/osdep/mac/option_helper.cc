// Option caches of the front end.
#include "osdep/mac/option_helper.h"

#include "options/m_config_core.h"
#include "options/options.h"
#include "osdep/mac/app_bridge.h"
#include "osdep/mac/macos_options.h"

namespace qv_mac {

OptionHelper::OptionHelper(void *ta_parent, struct qov_global *global)
    : voCachePtr(m_config_cache_alloc(ta_parent, global, app_bridge_vo_conf())),
      macCachePtr(m_config_cache_alloc(ta_parent, global, app_bridge_mac_conf())),
      rootRawPtr(qv_get_config_group(ta_parent, global, app_bridge_root_conf()))
{
}

const struct qv_vo_opts *OptionHelper::vo() const { return (const struct qv_vo_opts *)voCachePtr->opts; }

const struct macos_opts *OptionHelper::mac() const { return (const struct macos_opts *)macCachePtr->opts; }

const struct QVOpts *OptionHelper::root() const { return (const struct QVOpts *)rootRawPtr; }

bool OptionHelper::nextChangedOption(void **property) { return m_config_cache_get_next_changed(voCachePtr, property); }

bool OptionHelper::nextChangedMacOption(void **property)
{
    return m_config_cache_get_next_changed(macCachePtr, property);
}

void OptionHelper::setOption_fullscreen(bool value)
{
    struct qv_vo_opts *opts = (struct qv_vo_opts *)voCachePtr->opts;
    opts->fullscreen = value;
    m_config_cache_write_opt(voCachePtr, &opts->fullscreen);
}

void OptionHelper::setOption_minimized(bool value)
{
    struct qv_vo_opts *opts = (struct qv_vo_opts *)voCachePtr->opts;
    opts->window_minimized = value;
    m_config_cache_write_opt(voCachePtr, &opts->window_minimized);
}

void OptionHelper::setOption_maximized(bool value)
{
    struct qv_vo_opts *opts = (struct qv_vo_opts *)voCachePtr->opts;
    opts->window_maximized = value;
    m_config_cache_write_opt(voCachePtr, &opts->window_maximized);
}

void OptionHelper::setMacOptionCallback(void (*cb)(void *ctx), void *context)
{
    m_config_cache_set_wakeup_cb(macCachePtr, cb, context);
}

}  // namespace qv_mac
