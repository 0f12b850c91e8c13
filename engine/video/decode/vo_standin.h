// Stand-in for the video output's VideoToolbox interop until the hardware
// interop exists: the loader that registers the VideoToolbox device context
// in the output's device registry when a filter asks for
// IMGFMT_VIDEOTOOLBOX, and removes it again when unloaded, and the check of
// hardware interop names. The hardware interop replaces this file.
#pragma once

#include "misc/bstr.h"

struct qv_hwdec_devices;
struct qv_hwdec_ctx;

struct vo_vt_interop {
    struct qv_hwdec_devices *devs;
    struct qv_hwdec_ctx *ctx;  // registered device, or null while not loaded
};

// Installs the interop's loader on the registry.
void vo_vt_interop_install(struct vo_vt_interop *interop, struct qv_hwdec_devices *devs);
// Clears the loader and removes (and frees) the registered device.
void vo_vt_interop_uninstall(struct vo_vt_interop *interop);

// Stand-in for the video output's check of hardware interop names: 1 for an
// empty value or "videotoolbox", OPT_EXIT after listing them for "help",
// OPT_ERR_INVALID (after a fatal message) for anything else.
struct qv_log;
struct m_option;
int ra_hwdec_validate_drivers_only_opt(struct qv_log *log, const struct m_option *opt, bstr name,
                                       const void *value);
