// Image formats: one integer names a pixel layout. 1001..1055 are the
// engine's own numbers (aliases of common libav formats, float and odd-depth
// layouts libav lacks, hardware formats); 1056 + n is libav pixel format n
// when n has no own number; 0 is none. Descriptors are computed on demand.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"
#include "video/csputils.h"

#define IMGFMT_START 1000
#define IMGFMT_END 1556
#define IMGFMT_AVPIXFMT_START 1056
#define IMGFMT_AVPIXFMT_END 1556

typedef int qv_imgfmt;

enum qv_imgfmt_id {
    IMGFMT_NONE = 0,
    IMGFMT_444P = 1001,
    IMGFMT_420P = 1002,
    IMGFMT_Y8 = 1003,
    IMGFMT_Y16 = 1004,
    IMGFMT_UYVY = 1005,
    IMGFMT_NV12 = 1006,
    IMGFMT_P010 = 1007,
    IMGFMT_ARGB = 1008,
    IMGFMT_BGRA = 1009,
    IMGFMT_ABGR = 1010,
    IMGFMT_RGBA = 1011,
    IMGFMT_BGR24 = 1012,
    IMGFMT_RGB24 = 1013,
    IMGFMT_0RGB = 1014,
    IMGFMT_BGR0 = 1015,
    IMGFMT_0BGR = 1016,
    IMGFMT_RGB0 = 1017,
    IMGFMT_RGBA64 = 1018,
    IMGFMT_RGB565 = 1019,
    IMGFMT_PAL8 = 1020,
    IMGFMT_VDPAU = 1021,
    IMGFMT_D3D11 = 1022,
    IMGFMT_DXVA2 = 1023,
    IMGFMT_MMAL = 1024,
    IMGFMT_MEDIACODEC = 1025,
    IMGFMT_CUDA = 1026,
    IMGFMT_YAP8 = 1028,
    IMGFMT_YAP16 = 1029,
    IMGFMT_YAPF = 1030,
    IMGFMT_444PF = 1031,
    IMGFMT_444APF = 1032,
    IMGFMT_420PF = 1033,
    IMGFMT_420APF = 1034,
    IMGFMT_422PF = 1035,
    IMGFMT_422APF = 1036,
    IMGFMT_440PF = 1037,
    IMGFMT_440APF = 1038,
    IMGFMT_410PF = 1039,
    IMGFMT_410APF = 1040,
    IMGFMT_411PF = 1041,
    IMGFMT_411APF = 1042,
    IMGFMT_RGB30 = 1043,
    IMGFMT_Y1 = 1044,
    IMGFMT_GBRP1 = 1045,
    IMGFMT_GBRP2 = 1046,
    IMGFMT_GBRP3 = 1047,
    IMGFMT_GBRP4 = 1048,
    IMGFMT_GBRP5 = 1049,
    IMGFMT_GBRP6 = 1050,
    IMGFMT_VDPAU_OUTPUT = 1051,
    IMGFMT_VAAPI = 1052,
    IMGFMT_VIDEOTOOLBOX = 1053,
    IMGFMT_VULKAN = 1054,
    IMGFMT_DRMPRIME = 1055,
};

enum qv_fmtflag {
    QV_FMTFLAG_COMPS = 0x1,
    QV_FMTFLAG_BYTE_COMPS = 0x2,
    QV_FMTFLAG_BYTE_PIXELS = 0x4,
    QV_FMTFLAG_LE = 0x8,
    QV_FMTFLAG_BE = 0x10,
    QV_FMTFLAG_ALPHA = 0x20,
    QV_FMTFLAG_YUV = 0x40,
    QV_FMTFLAG_RGB = 0x80,
    QV_FMTFLAG_XYZ = 0x100,
    QV_FMTFLAG_COLOR_MASK = 0x3c0,
    QV_FMTFLAG_UINT = 0x400,
    QV_FMTFLAG_FLOAT = 0x800,
    QV_FMTFLAG_PAL8 = 0x1000,
    QV_FMTFLAG_HW = 0x2000,
    QV_FMTFLAG_TYPE_MASK = 0x3c00,
    QV_FMTFLAG_GRAY = 0x4000,
    QV_FMTFLAG_PACKED_SUBSAMPLED = 0x8000,
    QV_FMTFLAG_PLANAR_YUV = 0x10000,
    QV_FMTFLAG_PLANAR_RGB = 0x20000,
    QV_FMTFLAG_SEMIPLANAR_YUV = 0x40000,
};

enum qv_component_type {
    QV_COMPONENT_TYPE_UNKNOWN = 0,
    QV_COMPONENT_TYPE_UINT = 1,
    QV_COMPONENT_TYPE_FLOAT = 2,
};

#define QV_MAX_PLANES 4
#define QV_NUM_COMPONENTS 4

// Component slots: index 0 = R/Y/gray, 1 = G/U, 2 = B/V, 3 = alpha.
struct qv_imgfmt_comp_desc {
    uint8_t plane;
    uint8_t offset : 6; // bit offset of the first sample in a little-endian word
    uint8_t size : 6;   // bits per sample, 0 = absent
    int8_t pad : 4;     // <0: unused high bits, >0: unused low bits
};

struct qv_imgfmt_desc {
    int id;
    int flags;
    int8_t num_planes;
    int8_t chroma_xs, chroma_ys;
    int8_t align_x, align_y;
    int8_t bpp[QV_MAX_PLANES];
    int8_t xs[QV_MAX_PLANES], ys[QV_MAX_PLANES];
    qv_imgfmt_comp_desc comps[QV_NUM_COMPONENTS];
    uint8_t endian_shift : 2;
};

struct qv_regular_imgfmt_plane {
    uint8_t num_components;
    uint8_t components[QV_NUM_COMPONENTS]; // 1..4, 0 = padding position
};

struct qv_regular_imgfmt {
    int component_type;
    qv_csp forced_csp;
    uint8_t component_size;
    int8_t component_pad;
    uint8_t num_planes;
    qv_regular_imgfmt_plane planes[QV_MAX_PLANES];
    uint8_t chroma_xs, chroma_ys;
};

qv_imgfmt_desc qv_imgfmt_get_desc(int imgfmt);
int qv_imgfmt_desc_get_num_comps(const qv_imgfmt_desc *desc);
qv_csp qv_imgfmt_get_forced_csp(int imgfmt);
int qv_imgfmt_get_component_type(int imgfmt);
bool qv_imgfmt_is_subsampled(int imgfmt);
bool qv_imgfmt_is_420_subsampled(int imgfmt);

char *qv_imgfmt_to_name_buf(char *buf, size_t buf_size, int fmt);
int qv_imgfmt_from_name(bstr name);
char **qv_imgfmt_name_list(void);

int imgfmt2pixfmt(int imgfmt);
int pixfmt2imgfmt(int pixfmt);
int qv_find_other_endian(int imgfmt);

bool qv_imgfmt_get_packed_yuv_locations(int imgfmt, uint8_t *luma_offsets);
bool qv_get_regular_imgfmt(qv_regular_imgfmt *dst, int imgfmt);
int qv_find_regular_imgfmt(const qv_regular_imgfmt *src);

int qv_imgfmt_select_best(int dst1, int dst2, int src);
int qv_imgfmt_select_best_list(const int *dst, int num_dst, int src);
