// Repacking: converts image lines between an image format and its regular
// planar equivalent (one component per plane), in either direction, one line
// group at a time. Handles semi-planar YUV, 1-bit monochrome, 8-bit palette
// (unpack only), regular packed RGB and YUV, packed RGB with sub-byte
// components, packed 4:2:2 / 4:1:1 YUV, the other byte order and, on request,
// 32-bit float planes.
#pragma once

#include "video/image.h"

enum {
    REPACK_CREATE_ROUND_DOWN = 1 << 0,  // sub-byte RGB: narrowest component depth
    REPACK_CREATE_EXPAND_8BIT = 1 << 1, // 1-bit to 8-bit gray, sub-byte RGB to 8 bits
    REPACK_CREATE_PLANAR_F32 = 1 << 2,  // the planar side has float components
};

struct qv_repack;

qv_repack *qv_repack_create_planar(int imgfmt, bool pack, int flags);
int qv_repack_get_format_src(qv_repack *rp);
int qv_repack_get_format_dst(qv_repack *rp);
int qv_repack_get_align_x(qv_repack *rp);
int qv_repack_get_align_y(qv_repack *rp);
// Binds the images; enable_passthrough (4 entries, or null) lets the caller
// hand planes through itself where the repacker would only copy them.
bool repack_config_buffers(qv_repack *rp, int dst_flags, qv_image *dst, int src_flags, qv_image *src,
                           bool *enable_passthrough);
void repack_line(qv_repack *rp, int dst_x, int dst_y, int src_x, int src_y, int w);
