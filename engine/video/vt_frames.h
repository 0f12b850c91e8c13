// VideoToolbox frames on this platform. libavutil has no VideoToolbox
// hardware context here, so the engine describes VideoToolbox frames with a
// frames context of its own: an AVHWFramesContext-shaped record (format
// IMGFMT_VIDEOTOOLBOX's pixel format, the software format, the size) whose
// class marks it as the engine's, so that the transfer functions move the
// pixels through CoreVideo themselves and never hand it to libavutil's
// transfer functions. Images of IMGFMT_VIDEOTOOLBOX hold the
// CVPixelBufferRef in plane 3; their first buffer reference owns one
// retain of it.
#pragma once

#include <CoreVideo/CoreVideo.h>

#include "video/image.h"

struct AVBufferRef;

// A new frames context for pixel buffers of the software format and size;
// null for a software format CoreVideo cannot lay out.
AVBufferRef *qv_vt_frames_ctx_new(int sw_imgfmt, int w, int h);
bool qv_vt_frames_ctx_is_vt(const AVBufferRef *hw_frames_ctx);

// Wraps a pixel buffer (taking one retain of it) as an IMGFMT_VIDEOTOOLBOX
// image on the frames context.
qv_image *qv_vt_image_wrap(AVBufferRef *hw_frames_ctx, CVPixelBufferRef buffer);

// Software formats the frames context can download into (first = native).
int qv_vt_download_formats(const AVBufferRef *hw_frames_ctx, int out[2]);
// Copies between a VideoToolbox image and a software image of the frames
// context's software format; the sizes must match. 0 on success, < 0 on error.
int qv_vt_transfer_to_sw(qv_image *dst, const qv_image *src);
int qv_vt_transfer_from_sw(qv_image *dst, const qv_image *src);
// A new pixel buffer of the frames context, as an image.
qv_image *qv_vt_image_new(AVBufferRef *hw_frames_ctx);

// A device context standing for this platform's VideoToolbox device (type
// AV_HWDEVICE_TYPE_VIDEOTOOLBOX, marked as the engine's, never handed to
// libavutil's functions); null on allocation failure.
AVBufferRef *qv_vt_device_new(void);
bool qv_vt_device_is_vt(const AVBufferRef *device_ref);
// Software formats pixel buffers of the device can have; their count.
int qv_vt_device_sw_formats(int *out, int max);
