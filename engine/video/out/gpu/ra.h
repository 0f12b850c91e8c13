// The GPU abstraction: textures, buffers, shader passes and timers behind
// one function table that each graphics API implements.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "common/common.h"
#include "common/msg.h"
#include "misc/bstr.h"

struct ra_fns;
struct ra_format;

struct ra_native_resource {
    const char *name;
    void *data;
};

struct ra {
    const struct ra_fns *fns;
    void *priv;
    int glsl_version;
    bool glsl_es;
    bool glsl_vulkan;
    struct qv_log *log;
    uint64_t caps;
    int max_texture_wh;
    size_t max_shmem;
    size_t max_compute_group_threads;
    size_t max_pushc_size;
    struct ra_format **formats;
    int num_formats;
    bool use_pbo;
    struct ra_native_resource *native_resources;
    int num_native_resources;
};

enum {
    RA_CAP_TEX_1D = 1 << 0,
    RA_CAP_TEX_3D = 1 << 1,
    RA_CAP_BLIT = 1 << 2,
    RA_CAP_COMPUTE = 1 << 3,
    RA_CAP_DIRECT_UPLOAD = 1 << 4,
    RA_CAP_BUF_RO = 1 << 5,
    RA_CAP_BUF_RW = 1 << 6,
    RA_CAP_NESTED_ARRAY = 1 << 7,
    RA_CAP_GLOBAL_UNIFORM = 1 << 8,
    RA_CAP_GATHER = 1 << 9,
    RA_CAP_FRAGCOORD = 1 << 10,
    RA_CAP_PARALLEL_COMPUTE = 1 << 11,
    RA_CAP_NUM_GROUPS = 1 << 12,
    RA_CAP_SLOW_DR = 1 << 13,
};

enum ra_ctype {
    RA_CTYPE_UNKNOWN = 0,
    RA_CTYPE_UNORM,
    RA_CTYPE_UINT,
    RA_CTYPE_FLOAT,
};

enum ra_vartype {
    RA_VARTYPE_INVALID,
    RA_VARTYPE_INT,
    RA_VARTYPE_FLOAT,
    RA_VARTYPE_TEX,
    RA_VARTYPE_IMG_W,
    RA_VARTYPE_BYTE_UNORM,
    RA_VARTYPE_BUF_RO,
    RA_VARTYPE_BUF_RW,
    RA_VARTYPE_COUNT
};

enum ra_buf_type {
    RA_BUF_TYPE_INVALID,
    RA_BUF_TYPE_TEX_UPLOAD,
    RA_BUF_TYPE_SHADER_STORAGE,
    RA_BUF_TYPE_UNIFORM,
};

enum ra_blend {
    RA_BLEND_ZERO,
    RA_BLEND_ONE,
    RA_BLEND_SRC_ALPHA,
    RA_BLEND_ONE_MINUS_SRC_ALPHA,
};

enum ra_renderpass_type {
    RA_RENDERPASS_TYPE_INVALID,
    RA_RENDERPASS_TYPE_RASTER,
    RA_RENDERPASS_TYPE_COMPUTE,
};

struct ra_imgfmt_desc;

struct ra_format {
    const char *name = {};
    void *priv = {};
    enum ra_ctype ctype = {};
    bool ordered = {};
    int num_components = {};
    int component_size[4] = {};
    int component_depth[4] = {};
    int pixel_size = {};
    bool luminance_alpha = {};
    bool linear_filter = {};
    bool renderable = {};
    bool storable = {};
    bool dummy_format = {};
    int special_imgfmt = {};
    const struct ra_imgfmt_desc *special_imgfmt_desc = {};
    const char *glsl_format = {};
};

struct ra_imgfmt_desc {
    int num_planes = {};
    const struct ra_format *planes[4] = {};
    uint8_t chroma_w = {};
    uint8_t chroma_h = {};
    int component_bits = {};
    int component_pad = {};
    enum ra_ctype component_type = {};
    uint8_t components[4][4] = {};
};

struct ra_tex_params {
    int dimensions = {};
    int w = {};
    int h = {};
    int d = {};
    const struct ra_format *format = {};
    bool render_src = {};
    bool render_dst = {};
    bool storage_dst = {};
    bool blit_src = {};
    bool blit_dst = {};
    bool host_mutable = {};
    bool downloadable = {};
    bool src_linear = {};
    bool src_repeat = {};
    bool non_normalized = {};
    bool external_oes = {};
    void *initial_data = {};
};

struct ra_tex {
    struct ra_tex_params params;
    void *priv;
};

struct ra_buf;

struct ra_tex_upload_params {
    struct ra_tex *tex = {};
    bool invalidate = {};
    struct ra_buf *buf = {};
    size_t buf_offset = {};
    const void *src = {};
    const struct qv_rect *rc = {};
    ptrdiff_t stride = {};
};

struct ra_tex_download_params {
    struct ra_tex *tex;
    void *dst;
    ptrdiff_t stride;
};

struct ra_buf_params {
    enum ra_buf_type type = {};
    size_t size = {};
    bool host_mapped = {};
    bool host_mutable = {};
    void *initial_data = {};
};

struct ra_buf {
    struct ra_buf_params params;
    void *data;
    void *priv;
};

struct ra_layout {
    size_t align;
    size_t stride;
    size_t size;
};

struct ra_renderpass_input {
    const char *name = {};
    enum ra_vartype type = {};
    int dim_v = {};
    int dim_m = {};
    size_t offset = {};
    int binding = {};
};

struct ra_renderpass_params {
    enum ra_renderpass_type type = {};
    struct ra_renderpass_input *inputs = {};
    int num_inputs = {};
    size_t push_constants_size = {};
    struct bstr cached_program = {};
    struct ra_renderpass_input *vertex_attribs = {};
    int num_vertex_attribs = {};
    int vertex_stride = {};
    const struct ra_format *target_format = {};
    char *vertex_shader = {};
    char *frag_shader = {};
    bool enable_blend = {};
    enum ra_blend blend_src_rgb = {};
    enum ra_blend blend_dst_rgb = {};
    enum ra_blend blend_src_alpha = {};
    enum ra_blend blend_dst_alpha = {};
    bool invalidate_target = {};
    char *compute_shader = {};
};

struct ra_renderpass {
    struct ra_renderpass_params params;
    void *priv;
};

struct ra_renderpass_input_val {
    int index;
    void *data;
};

struct ra_renderpass_run_params {
    struct ra_renderpass *pass = {};
    struct ra_renderpass_input_val *values = {};
    int num_values = {};
    void *push_constants = {};
    struct ra_tex *target = {};
    struct qv_rect viewport = {};
    struct qv_rect scissors = {};
    void *vertex_data = {};
    int vertex_count = {};
    int compute_groups[3] = {};
};

typedef void ra_timer;

struct ra_fns {
    void (*destroy)(struct ra *ra);
    struct ra_tex *(*tex_create)(struct ra *ra, const struct ra_tex_params *params);
    void (*tex_destroy)(struct ra *ra, struct ra_tex *tex);
    bool (*tex_upload)(struct ra *ra, const struct ra_tex_upload_params *params);
    bool (*tex_download)(struct ra *ra, struct ra_tex_download_params *params);
    struct ra_buf *(*buf_create)(struct ra *ra, const struct ra_buf_params *params);
    void (*buf_destroy)(struct ra *ra, struct ra_buf *buf);
    void (*buf_update)(struct ra *ra, struct ra_buf *buf, ptrdiff_t offset, const void *data, size_t size);
    bool (*buf_poll)(struct ra *ra, struct ra_buf *buf);
    struct ra_layout (*uniform_layout)(struct ra_renderpass_input *inp);
    struct ra_layout (*push_constant_layout)(struct ra_renderpass_input *inp);
    int (*desc_namespace)(struct ra *ra, enum ra_vartype type);
    void (*clear)(struct ra *ra, struct ra_tex *dst, float color[4], struct qv_rect *scissor);
    void (*blit)(struct ra *ra, struct ra_tex *dst, struct ra_tex *src, struct qv_rect *dst_rc,
                 struct qv_rect *src_rc);
    struct ra_renderpass *(*renderpass_create)(struct ra *ra, const struct ra_renderpass_params *params);
    void (*renderpass_destroy)(struct ra *ra, struct ra_renderpass *pass);
    void (*renderpass_run)(struct ra *ra, const struct ra_renderpass_run_params *params);
    ra_timer *(*timer_create)(struct ra *ra);
    void (*timer_destroy)(struct ra *ra, ra_timer *timer);
    void (*timer_start)(struct ra *ra, ra_timer *timer);
    uint64_t (*timer_stop)(struct ra *ra, ra_timer *timer);
    void (*debug_marker)(struct ra *ra, const char *msg);
};

struct ra_tex *ra_tex_create(struct ra *ra, const struct ra_tex_params *params);
void ra_tex_free(struct ra *ra, struct ra_tex **tex);
struct ra_buf *ra_buf_create(struct ra *ra, const struct ra_buf_params *params);
void ra_buf_free(struct ra *ra, struct ra_buf **buf);
void ra_free(struct ra **ra);

void ra_add_native_resource(struct ra *ra, const char *name, void *data);
void *ra_get_native_resource(struct ra *ra, const char *name);

size_t ra_vartype_size(enum ra_vartype type);
struct ra_layout ra_renderpass_input_layout(struct ra_renderpass_input *input);
struct ra_renderpass_params *ra_renderpass_params_copy(void *ta_parent, const struct ra_renderpass_params *params);

const char *ra_fmt_glsl_format(const struct ra_format *fmt);
const struct ra_format *ra_find_unorm_format(struct ra *ra, int bytes_per_component, int n_components);
const struct ra_format *ra_find_uint_format(struct ra *ra, int bytes_per_component, int n_components);
const struct ra_format *ra_find_float16_format(struct ra *ra, int n_components);
const struct ra_format *ra_find_named_format(struct ra *ra, const char *name);
// The name of a component type for dumps.
const char *ra_ctype_name(enum ra_ctype type);
// How an image format maps onto this abstraction's textures; `out` is filled
// only on success.
bool ra_get_imgfmt_desc(struct ra *ra, int imgfmt, struct ra_imgfmt_desc *out);
void ra_dump_tex_formats(struct ra *ra, int msgl);
void ra_dump_imgfmt_desc(struct ra *ra, const struct ra_imgfmt_desc *desc, int msgl);
void ra_dump_img_formats(struct ra *ra, int msgl);
