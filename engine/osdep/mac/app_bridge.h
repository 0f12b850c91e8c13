// The bridge through which the engine core reaches the desktop front end.
// Each function hands one request to the front end's hub.
#pragma once

#include <stddef.h>

struct qv_input_ctx;
struct qov_handle;
struct m_sub_options;

// Hands the front end the player's input context (none when it goes).
void cocoa_set_input_context(struct qv_input_ctx *input_context);
// The player that owns the context goes: the front end lets the context go
// only when it is the one it holds, so another player's input stays.
void cocoa_release_input_context(struct qv_input_ctx *input_context);
// Hands the front end its client handle after initialisation.
void cocoa_set_qov_handle(struct qov_handle *ctx);
// Asks for the windowed video back end (stand-alone program only).
void cocoa_init_cocoa_cb(void);
// The system media keys and Now Playing: taken and released.
void cocoa_init_media_keys(void);
void cocoa_uninit_media_keys(void);
// The stand-alone program's entry: runs the player with the front end's
// application object and event loop; returns only when the loop stops.
int cocoa_main(int argc, char *argv[]);

// The application icon embedded in the library (an ICNS file).
const unsigned char *app_bridge_icon_bytes(void);
size_t app_bridge_icon_length(void);
// Appends a pointer to an allocator-owned array, growing it to
// count * 2 + 2 entries when it is full.
void app_bridge_tarray_append(void *ta_parent, void ***array, int *count, void *item);
// The option groups of the front end, the video output and the root.
const struct m_sub_options *app_bridge_mac_conf(void);
const struct m_sub_options *app_bridge_vo_conf(void);
const struct m_sub_options *app_bridge_root_conf(void);
