// Stand-in for the video output's services until the video output exists:
// the loader of its VideoToolbox interop, which registers the VideoToolbox
// device context in the output's device registry when a filter asks for
// IMGFMT_VIDEOTOOLBOX, and removes it again when unloaded; its image
// allocator; and the format query, display requests and capability bits the
// video output chain asks for, answered from values the owner sets. The
// video output replaces this file.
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

struct qv_image;
struct osd_state;

// Stand-in for the video output driver's table: only its capability bits.
enum {
    VO_CAP_ROTATE90 = 0x01,  // rotates by multiples of 90 degrees itself
    VO_CAP_VFLIP = 0x40,     // flips images vertically itself
};
struct vo_driver {
    const char *name;
    int caps;
};

// Image formats the output is asked about: IMGFMT_START .. IMGFMT_END.
#define VO_NUM_IMGFMTS 557

// Output requests answered by vo_control.
enum vo_ctrl {
    VO_CTRL_GET_DISPLAY_FPS = 28,  // data: double
    VO_CTRL_GET_DISPLAY_RES = 30,  // data: int[2]
};
// vo_control's answers.
#define VO_TRUE 1
#define VO_NOTIMPL -3

// The video output's direct-rendering service: an image allocator the
// decoder may draw into (flag bit 0 asks for host-cached memory).
struct vo {
    struct qv_image *(*get_image)(void *ctx, int imgfmt, int w, int h, int stride_align, int flags);
    void *get_image_ctx;

    // What the video output chain reads of the output.
    const struct vo_driver *driver = nullptr;
    struct qv_hwdec_devices *hwdec_devs = nullptr;
    struct osd_state *osd = nullptr;

    // Stand-in answers of the output's thread, set by its owner:
    // accepted[i] for image format IMGFMT_START + i, and the display's rate
    // (0: unknown) and size (0x0: unknown).
    bool accepted[VO_NUM_IMGFMTS] = {};
    double display_fps = 0;
    int display_res[2] = {};
};

// The allocator's image, or null when there is none or it fails. Called
// from the decoder's threads.
struct qv_image *vo_get_image(struct vo *vo, int imgfmt, int w, int h, int stride_align, int flags);

// Stand-in for the video output's check of hardware interop names: 1 for an
// empty value or "videotoolbox", OPT_EXIT after listing them for "help",
// OPT_ERR_INVALID (after a fatal message) for anything else.
struct qv_log;
struct m_option;
int ra_hwdec_validate_drivers_only_opt(struct qv_log *log, const struct m_option *opt, bstr name,
                                       const void *value);

// Fills list[i] (VO_NUM_IMGFMTS entries) with 1 when the output accepts image
// format IMGFMT_START + i, 0 otherwise.
void vo_query_formats(struct vo *vo, unsigned char *list);
// Runs a request of the output: VO_TRUE when answered (data filled),
// VO_NOTIMPL when the output cannot tell (data left unchanged).
int vo_control(struct vo *vo, int request, void *data);
