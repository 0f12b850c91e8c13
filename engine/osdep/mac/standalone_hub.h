// What the stand-alone application and its video back end need of the
// front-end hub: the player's input context, the front end's client handle,
// whether the process runs the front end's own application object, and the
// front end's macOS option values, all answered by the front end's hub.
#pragma once

#include <stdint.h>

struct qv_input_ctx;
struct qov_handle;

// Values of the front end's macOS option group, with their defaults.
struct standalone_mac_opts {
    int fs_animation_duration = -1; // "default", else milliseconds 0..1000
    int sw_renderer = -1;           // auto -1, no 0, yes 1
    bool ten_bit_context = true;
    bool force_dedicated_gpu = false;
    int app_activation_policy = 0; // regular 0, accessory 1, prohibited 2
    int geometry_calculation = 0;  // visible 0, whole 1
    int title_bar_appearance = 0;
    int title_bar_material = 0;
    uint8_t title_bar_color[4] = {0, 0, 0, 0};
    int output_csp = -1;
    bool menu_shortcuts = true;
};

// True once the front end's application object is the process's.
bool standalone_hub_is_application(void);
// The player's input context, or null.
struct qv_input_ctx *standalone_hub_input(void);
// The application's menu bar, or null (none in library mode).
class MenuBar *standalone_hub_menu(void);
// The front end's macOS option values (a copy): those set by hand, else
// the hub's option group while a player runs, else the defaults.
standalone_mac_opts standalone_hub_mac_opts(void);
void standalone_hub_set_mac_opts(const standalone_mac_opts &opts);
// Back to the hub's option group.
void standalone_hub_reset_mac_opts(void);

// The system's quit request: the player's "quit" command; without the
// player's input a warning and exit status 1.
void standalone_app_quit_request(void);
