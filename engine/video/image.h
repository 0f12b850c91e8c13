// The engine's picture: format descriptor, plane pointers and strides,
// parameters and per-frame attributes, with pixel memory kept alive by libav
// buffer references, so many records can share one picture. A record may be
// written only while it holds the only references (qv_image_is_writeable).
// For VideoToolbox images (IMGFMT_VIDEOTOOLBOX) plane 3 is the
// CVPixelBufferRef, bufs[0] keeps it alive and hwctx holds the frames context.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "video/image_params.h"

struct AVBufferRef;
struct AVFrame;

enum {
    QV_FIELD_TOP_FIRST = 0x2,
    QV_FIELD_REPEAT_FIRST = 0x4,
    QV_FIELD_INTERLACED = 0x20,
};

struct qv_ff_side_data {
    int type;          // libav frame side data type
    AVBufferRef *buf;
};

struct qv_image {
    int w, h;
    qv_image_params params;
    qv_imgfmt_desc fmt;
    int imgfmt;
    int num_planes;
    uint8_t *planes[QV_MAX_PLANES];
    int stride[QV_MAX_PLANES];
    int pict_type;
    int fields;
    double pts, dts;
    double pkt_duration;
    double nominal_fps;
    void *priv;
    AVBufferRef *bufs[QV_MAX_PLANES];
    AVBufferRef *hwctx;
    AVBufferRef *icc_profile;
    AVBufferRef *a53_cc;
    AVBufferRef *dovi;
    AVBufferRef *film_grain;
    qv_ff_side_data *ff_side_data;
    int num_ff_side_data;
};

// Creation and references. Each result is an allocator block without parent.
qv_image *qv_image_alloc(int fmt, int w, int h);
int64_t qv_image_get_alloc_size(int imgfmt, int w, int h, int stride_align);
qv_image *qv_image_from_buffer(int imgfmt, int w, int h, int stride_align, uint8_t *buffer,
                               int buffer_size, void *free_opaque, void (*free_fn)(void *opaque, uint8_t *data));
qv_image *qv_image_new_ref(qv_image *img);
qv_image *qv_image_new_dummy_ref(qv_image *img);
qv_image *qv_image_new_custom_ref(qv_image *img, void *arg, void (*free)(void *arg));
qv_image *qv_image_new_copy(qv_image *img);

void qv_image_setfmt(qv_image *img, int fmt);
void qv_image_sethwfmt(qv_image *img, int fmt, int hw_subfmt);
void qv_image_set_size(qv_image *img, int w, int h);
void qv_image_set_params(qv_image *img, const qv_image_params *params);
int qv_image_plane_w(const qv_image *img, int plane);
int qv_image_plane_h(const qv_image *img, int plane);
int qv_chroma_div_up(int size, int shift);

bool qv_image_is_writeable(qv_image *img);
bool qv_image_make_writeable(qv_image *img);
void qv_image_steal_data(qv_image *dst, qv_image *src);
void qv_image_unref_data(qv_image *img);
void qv_image_setrefp(qv_image **p_img, qv_image *new_value);
void qv_image_unrefp(qv_image **p_img);

void qv_image_copy(qv_image *dmpi, const qv_image *mpi);
void qv_image_crop(qv_image *img, int x0, int y0, int x1, int y1);
void qv_image_crop_rc(qv_image *img, qv_rect rc);
void qv_image_clear(qv_image *img, int x0, int y0, int x1, int y1);
void qv_image_clear_rc(qv_image *img, qv_rect rc);
void qv_image_clear_rc_inv(qv_image *img, qv_rect rc);
void qv_image_vflip(qv_image *img);
int qv_image_plane_bytes(const qv_image *img, int plane, int x, int w);
void *qv_image_pixel_ptr(const qv_image *img, int plane, int x, int y);
void *qv_image_pixel_ptr_ny(const qv_image *img, int plane, int x, int y);
size_t qv_image_approx_byte_size(const qv_image *img);

// Attributes and libav frames.
void qv_image_set_attributes(qv_image *img, const qv_image_params *params);
void qv_image_copy_attributes(qv_image *dmpi, qv_image *mpi);
qv_image *qv_image_from_av_frame(AVFrame *av_frame);
AVFrame *qv_image_to_av_frame(qv_image *img);
AVFrame *qv_image_to_av_frame_and_unref(qv_image *img);

// Line copies and fills on raw memory.
void memcpy_pic(void *dst, const void *src, int bytes_per_line, int height, int dst_stride, int src_stride);
void memset_pic(void *dst, int fill, int bytes_per_line, int height, int stride);
void memset16_pic(void *dst, int fill, int unit16_per_line, int height, int stride);
