// STAND-IN for the desktop front end, which the render context calls but
// this build does not have yet. It is a weak definition, so the real one
// replaces it when it lands; remove it then.
#include "video/out/render_context.h"

// STAND-IN: the front end creates no windowed back end in library mode.
__attribute__((weak)) void cocoa_init_cocoa_cb(void) {}
