// Hardware-frame interops: drivers that turn decoded frames living in
// hardware memory into textures of the GPU abstraction. A renderer loads
// them into its interop set (at start or on demand), each loaded interop
// registers its hardware device with the engine's device registry so that
// decoders use the same device, and per-format mappers map one hardware
// frame at a time to one texture per plane.
#pragma once
#include <stdbool.h>

#include "misc/bstr.h"
#include "video/image_params.h"

struct hwdec_imgfmt_request;
struct m_option;
struct qov_global;
struct qv_hwdec_devices;
struct qv_image;
struct qv_log;
struct ra;
struct ra_ctx;
struct ra_tex;
struct ra_hwdec;
struct ra_hwdec_mapper;

struct ra_hwdec_mapper_driver {
    int priv_size;
    // < 0 fails; may change the mapper's dst_params.
    int (*init)(struct ra_hwdec_mapper *mapper);
    void (*uninit)(struct ra_hwdec_mapper *mapper);
    // Maps mapper->src into mapper->tex; < 0 fails.
    int (*map)(struct ra_hwdec_mapper *mapper);
    void (*unmap)(struct ra_hwdec_mapper *mapper);  // optional
};

struct ra_hwdec_driver {
    const char *name;
    int priv_size;
    int imgfmts[3];  // zero-terminated when shorter
    int device_type;  // libavutil hardware device type
    int (*init)(struct ra_hwdec *hw);  // < 0 fails
    void (*uninit)(struct ra_hwdec *hw);
    const struct ra_hwdec_mapper_driver *mapper;
};

// Every interop of the engine, null-terminated.
extern const struct ra_hwdec_driver *const ra_hwdec_drivers[];
extern const struct ra_hwdec_driver ra_hwdec_videotoolbox;

struct ra_hwdec {
    const struct ra_hwdec_driver *driver = {};
    struct qv_log *log = {};
    struct qov_global *global = {};
    struct ra_ctx *ra_ctx = {};
    struct qv_hwdec_devices *devs = {};
    void *overlay = {};  // an interop that presents frames itself; none here does
    void *priv = {};
    bool probing = {};  // loaded during automatic probing
};

struct ra_hwdec_mapper {
    const struct ra_hwdec_mapper_driver *driver = {};
    struct qv_log *log = {};
    struct ra *ra = {};
    void *priv = {};
    struct ra_hwdec *owner = {};
    struct qv_image_params src_params = {};  // of the hardware frames
    struct qv_image_params dst_params = {};  // of the mapped textures
    struct qv_image *src = {};  // the image currently mapped (one reference)
    struct ra_tex *tex[4] = {};  // one per plane of dst_params
};

// The interops one renderer uses.
struct ra_hwdec_ctx {
    struct qv_log *log = {};
    struct qov_global *global = {};
    struct ra_ctx *ra_ctx = {};
    bool loading_done = {};
    struct ra_hwdec **hwdecs = {};
    int num_hwdecs = {};
};

struct ra_hwdec *ra_hwdec_load_driver(struct ra_ctx *ra_ctx, struct qv_log *log, struct qov_global *global,
                                      struct qv_hwdec_devices *devs, const struct ra_hwdec_driver *driver,
                                      bool probing);
void ra_hwdec_uninit(struct ra_hwdec *hw);
bool ra_hwdec_test_format(struct ra_hwdec *hw, int imgfmt);

// The format must be one of the interop's.
struct ra_hwdec_mapper *ra_hwdec_mapper_create(struct ra_hwdec *hw, const struct qv_image_params *params);
void ra_hwdec_mapper_free(struct ra_hwdec_mapper **mapper);
// Unmaps the previous image and maps `img`; 0, or -1 with nothing mapped.
int ra_hwdec_mapper_map(struct ra_hwdec_mapper *mapper, struct qv_image *img);
void ra_hwdec_mapper_unmap(struct ra_hwdec_mapper *mapper);

// `option` is the value of the interop option ("auto", "all", "no", a
// driver name, or empty/null).
void ra_hwdec_ctx_init(struct ra_hwdec_ctx *ctx, struct qv_hwdec_devices *devs, const char *option,
                       bool load_all_by_default);
void ra_hwdec_ctx_load_fmt(struct ra_hwdec_ctx *ctx, struct qv_hwdec_devices *devs,
                           struct hwdec_imgfmt_request *params);
void ra_hwdec_ctx_uninit(struct ra_hwdec_ctx *ctx);
struct ra_hwdec *ra_hwdec_get(struct ra_hwdec_ctx *ctx, int imgfmt);

// Validators of the interop option: the full one also takes "auto", "all"
// and "no".
int ra_hwdec_validate_opt(struct qv_log *log, const struct m_option *opt, bstr name, const void *value);
int ra_hwdec_validate_drivers_only_opt(struct qv_log *log, const struct m_option *opt, bstr name,
                                       const void *value);

int ra_hwdec_driver_get_imgfmt_for_name(const char *name);
int ra_hwdec_driver_get_device_type_for_name(const char *name);
