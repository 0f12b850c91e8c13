// The "autoconvert" filter: makes frames acceptable to whatever follows it.
// Its owner lists the allowed image formats (with hardware sub-formats, or
// exact image parameters) and the allowed audio sample formats, rates and
// channel maps; conforming frames pass untouched, others go through a
// conversion sub-filter (hardware download, software scaler and hardware
// upload for video; the resampler for audio), rebuilt when the input format
// or the allowed lists change.
#pragma once

#include <stdbool.h>

struct qv_chmap;
struct qv_filter;
struct qv_image;
struct qv_image_params;

// What creating a hardware uploader gives: whether it worked, the filter
// (none in sub-format conversion mode when no conversion is needed), and the
// software format it needs as input (in sub-format conversion mode: the
// chosen hardware sub-format).
struct qv_hwupload_result {
    bool successful_init = false;
    struct qv_filter *f = nullptr;
    int selected_sw_imgfmt = 0;
};

// The hardware transfer filters the video planning creates: the engine's
// "hwupload" and "hwdownload" unless the owner sets others. With none,
// uploads cannot be made and hardware frames cannot be downloaded, so such
// conversions fail to plan.
struct qv_hwtransfer_fns {
    struct qv_hwupload_result (*hwupload_create)(struct qv_filter *parent, int hw_imgfmt, int sw_imgfmt,
                                                 bool src_is_same_hw) = nullptr;
    // A filter with pins "in" and "out" that downloads hardware frames.
    struct qv_filter *(*hwdownload_create)(struct qv_filter *parent) = nullptr;
};

struct qv_autoconvert {
    struct qv_filter *f;  // public pins "in" and "out"
    int force_scaler;     // copied into every software scaler made; 0 by default
    // Called when an audio format change is held (see
    // qv_autoconvert_format_change_continue); none: changes are not held.
    void (*on_audio_format_change)(void *opaque);
    void *on_audio_format_change_opaque;
    // The hardware transfer filters to use (the engine's by default); null:
    // none (see above).
    const struct qv_hwtransfer_fns *hwtransfer;
};

// The filter under parent, or null.
struct qv_autoconvert *qv_autoconvert_create(struct qv_filter *parent);
// Empties every allowed list and the target parameters.
void qv_autoconvert_clear(struct qv_autoconvert *c);
// Allows an image format; subfmt is the hardware sub-format (0: any/none).
void qv_autoconvert_add_imgfmt(struct qv_autoconvert *c, int imgfmt, int subfmt);
// Allows every software image format.
void qv_autoconvert_add_all_sw_imgfmts(struct qv_autoconvert *c);
// Asks for exactly these image parameters (the allowed list becomes their format).
void qv_autoconvert_set_target_image_params(struct qv_autoconvert *c, const struct qv_image_params *par);
void qv_autoconvert_add_afmt(struct qv_autoconvert *c, int afmt);
void qv_autoconvert_add_srate(struct qv_autoconvert *c, int rate);
void qv_autoconvert_add_chmap(struct qv_autoconvert *c, const struct qv_chmap *chmap);
// Whether the image could be converted into an allowed format (nothing is
// logged, nothing is kept).
bool qv_autoconvert_probe_input_video(struct qv_autoconvert *c, struct qv_image *img);
// Releases an audio format change held for the owner's callback.
void qv_autoconvert_format_change_continue(struct qv_autoconvert *c);
