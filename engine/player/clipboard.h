// The clipboard: back ends tried in the order of the "clipboard-backends"
// option, and the requests of the "clipboard" property forwarded to the one
// that initialised.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

struct QVContext;
struct qov_global;
struct qv_log;
struct vo;
struct m_obj_settings;

enum clipboard_result {
    CLIPBOARD_SUCCESS = 0,
    CLIPBOARD_FAILED = -1,
    CLIPBOARD_UNAVAILABLE = -2,
};

enum clipboard_data_type {
    CLIPBOARD_DATA_TEXT = 0,
    CLIPBOARD_DATA_IMAGE = 1,
};

enum clipboard_target {
    CLIPBOARD_TARGET_CLIPBOARD = 0,
    CLIPBOARD_TARGET_PRIMARY_SELECTION = 1,
};

struct clipboard_access_params {
    int flags;
    enum clipboard_data_type type;
    enum clipboard_target target;
};

struct clipboard_data {
    enum clipboard_data_type type;
    char *text;
};

// What VO_CTRL_GET_CLIPBOARD and VO_CTRL_SET_CLIPBOARD hand the video
// output: the request, and out (get, allocated under talloc_ctx) or data (set).
struct voctrl_clipboard {
    const struct clipboard_access_params *params;
    struct clipboard_data *out;
    const struct clipboard_data *data;
    void *talloc_ctx;
};

#define CLIPBOARD_INIT_ENABLE_MONITORING (1 << 0)
#define CLIPBOARD_INIT_ENABLE_XWAYLAND (1 << 1)

struct clipboard_init_params {
    int flags;
    struct QVContext *qvctx;
    // The player's current video output, read at each request.
    struct vo *const *video_out;
    struct m_obj_settings *backends;
};

struct clipboard_ctx;

struct clipboard_backend {
    const char *name;
    const char *desc;
    int (*init)(struct clipboard_ctx *cl, const struct clipboard_init_params *params);
    void (*uninit)(struct clipboard_ctx *cl);
    bool (*data_changed)(struct clipboard_ctx *cl);
    int (*get_data)(struct clipboard_ctx *cl, const struct clipboard_access_params *params,
                    struct clipboard_data *out, void *talloc_ctx);
    int (*set_data)(struct clipboard_ctx *cl, const struct clipboard_access_params *params,
                    const struct clipboard_data *data);
};

struct clipboard_ctx {
    const struct clipboard_backend *backend;
    struct qv_log *log;
    void *priv;
    bool monitor;
};

// The options of the group "clipboard": "monitor", "xwayland", "backends".
struct clipboard_opts {
    bool monitor;
    bool xwayland;
    struct m_obj_settings *backends;
};
extern const struct m_sub_options clipboard_conf;
extern const struct m_obj_list qv_clipboard_obj_list;

// The context with the first back end that initialises, or null.
struct clipboard_ctx *qv_clipboard_create(const struct clipboard_init_params *params, struct qov_global *global);
void qv_clipboard_destroy(struct clipboard_ctx *cl);
bool qv_clipboard_data_changed(struct clipboard_ctx *cl);
int qv_clipboard_get_data(struct clipboard_ctx *cl, const struct clipboard_access_params *params,
                          struct clipboard_data *out, void *talloc_ctx);
int qv_clipboard_set_data(struct clipboard_ctx *cl, const struct clipboard_access_params *params,
                          const struct clipboard_data *data);
const char *qv_clipboard_get_backend_name(struct clipboard_ctx *cl);

// The clipboard the options ask for: none (and nothing logged) when the
// back-end list is empty.
struct clipboard_ctx *qv_clipboard_create_from_opts(struct QVContext *qvctx, const struct clipboard_opts *opts,
                                                    struct vo *const *video_out);
// Destroys *clipboard and, when the "backends" option has an entry, makes
// a new one from the current options.
void reinit_clipboard(struct QVContext *qvctx, struct clipboard_ctx **clipboard, struct vo *const *video_out);

extern const struct clipboard_backend clipboard_backend_vo;
extern const struct clipboard_backend clipboard_backend_mac;
