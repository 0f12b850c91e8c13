// The stand-alone application's view of the front end's hub: the hub's
// input helper, menu bar and option group, and the factories through which
// the hub makes the menu bar and the windowed video back end on the main
// queue.
#include "osdep/mac/standalone_hub.h"

#include <stdlib.h>

#include <mutex>
#include <optional>

#include "osdep/mac/app_hub.h"
#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/macos_options.h"
#include "osdep/mac/vadidoz.h"

using qv_mac::AppHub;

namespace {

// Values set by hand (tests) take the place of the hub's option group.
std::mutex opts_lock;
std::optional<standalone_mac_opts> opts_override;

standalone_mac_opts from_options(const macos_opts &m)
{
    return standalone_mac_opts{
        .fs_animation_duration = m.macos_fs_animation_duration,
        .sw_renderer = m.cocoa_cb_sw_renderer,
        .ten_bit_context = m.cocoa_cb_10bit_context,
        .force_dedicated_gpu = m.macos_force_dedicated_gpu,
        .app_activation_policy = m.macos_app_activation_policy,
        .geometry_calculation = m.macos_geometry_calculation,
        .title_bar_appearance = m.macos_title_bar_appearance,
        .title_bar_material = m.macos_title_bar_material,
        .title_bar_color = {m.macos_title_bar_color.r, m.macos_title_bar_color.g, m.macos_title_bar_color.b,
                            m.macos_title_bar_color.a},
        .output_csp = m.cocoa_cb_output_csp,
        .menu_shortcuts = m.macos_menu_shortcuts,
    };
}

// One menu bar at a time: a handle given again keeps the one it has.
MenuBar *make_menu(AppHub *hub)
{
    if (hub->menu)
        return hub->menu;
    MenuBar *menu = nullptr;
    AppHub::onMainAndWait([&] {
        const char *home = getenv("HOME");
        menu = new MenuBar(hub->isBundle(), standalone_hub_mac_opts().menu_shortcuts, home ? home : "");
    });
    return menu;
}

VadidOZ *make_vadidoz(AppHub *, qov_handle *handle)
{
    VadidOZ *backend = nullptr;
    AppHub::onMainAndWait([&] { backend = new VadidOZ(handle); });
    return backend;
}

// The hub makes the stand-alone parts only once this file is linked in.
const bool factories_set = [] {
    AppHub::menuFactory = make_menu;
    AppHub::vadidOzFactory = make_vadidoz;
    return true;
}();

} // namespace

bool standalone_hub_is_application(void) { return AppHub::shared()->isApplication(); }

qv_input_ctx *standalone_hub_input(void) { return AppHub::shared()->input->context(); }

MenuBar *standalone_hub_menu(void) { return AppHub::shared()->menu; }

standalone_mac_opts standalone_hub_mac_opts(void)
{
    {
        std::lock_guard<std::mutex> g(opts_lock);
        if (opts_override)
            return *opts_override;
    }
    AppHub *hub = AppHub::shared();
    if (hub->option && hub->option->mac())
        return from_options(*hub->option->mac());
    return standalone_mac_opts{};
}

void standalone_hub_set_mac_opts(const standalone_mac_opts &opts)
{
    std::lock_guard<std::mutex> g(opts_lock);
    opts_override = opts;
}

void standalone_hub_reset_mac_opts(void)
{
    std::lock_guard<std::mutex> g(opts_lock);
    opts_override.reset();
}
