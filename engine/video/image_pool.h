// Image pools: hand out images of one format and size again and again
// without a new picture allocation per frame; and the transfers between
// software images and hardware frames (download, upload, mapping).
#pragma once

#include <stdint.h>

#include "video/image.h"

struct AVBufferRef;

typedef qv_image *(*qv_image_allocator)(void *ctx, int fmt, int w, int h);

struct qv_image_pool;

qv_image_pool *qv_image_pool_new(void *tparent);
void qv_image_pool_set_allocator(qv_image_pool *pool, qv_image_allocator cb, void *cb_data);
void qv_image_pool_set_lru(qv_image_pool *pool);
void qv_image_pool_add(qv_image_pool *pool, qv_image *new_img);
qv_image *qv_image_pool_get_no_alloc(qv_image_pool *pool, int fmt, int w, int h);
qv_image *qv_image_pool_get(qv_image_pool *pool, int fmt, int w, int h);
void qv_image_pool_clear(qv_image_pool *pool);
qv_image *qv_image_pool_new_copy(qv_image_pool *pool, qv_image *img);
bool qv_image_pool_make_writeable(qv_image_pool *pool, qv_image *img);

int qv_image_hw_download_get_sw_format(qv_image *img);
qv_image *qv_image_hw_download(qv_image *img, qv_image_pool *swpool);
bool qv_image_hw_upload(qv_image *hw_img, qv_image *src);
bool qv_update_av_hw_frames_pool(AVBufferRef **hw_frames_ctx, AVBufferRef *hw_device_ctx, int imgfmt,
                                 int sw_imgfmt, int w, int h, bool disable_multiplane);
qv_image *qv_av_pool_image_hw_upload(AVBufferRef *hw_frames_ctx, qv_image *src);
qv_image *qv_av_pool_image_hw_map(AVBufferRef *hw_frames_ctx, qv_image *src);
