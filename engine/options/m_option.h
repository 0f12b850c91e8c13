// The option model: option rows, option types and their operations, option
// groups, flag bits, change-notification bits and result codes. Every option
// value of the engine is parsed, printed, copied and converted through the
// type table of its row.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"
#include "qov/client.h"

struct qv_log;
struct qv_chmap;
struct m_option;
struct m_obj_settings;

// List actions of list types (the option name's "-action" suffix).
struct m_option_action {
    const char *name;
    int flags;
};
#define M_OPT_ACTION_NO_VALUE 1

struct m_option_type {
    const char *name = nullptr;
    int size = 0;
    int flags = 0;
    int (*parse)(struct qv_log *log, const struct m_option *opt, bstr name, bstr param, void *dst) = nullptr;
    char *(*print)(const struct m_option *opt, const void *val) = nullptr;
    char *(*pretty_print)(const struct m_option *opt, const void *val) = nullptr;
    void (*copy)(const struct m_option *opt, void *dst, const void *src) = nullptr;
    void (*free)(void *src) = nullptr;
    void (*add)(const struct m_option *opt, void *val, double add, bool wrap) = nullptr;
    void (*multiply)(const struct m_option *opt, void *val, double f) = nullptr;
    int (*set)(const struct m_option *opt, void *dst, struct qov_node *src) = nullptr;
    int (*get)(const struct m_option *opt, void *ta_parent, struct qov_node *dst, void *src) = nullptr;
    bool (*equal)(const struct m_option *opt, void *a, void *b) = nullptr;
    const struct m_option_action *actions = nullptr;
};

struct m_option {
    const char *name = nullptr;
    const struct m_option_type *type = nullptr;
    uint64_t flags = 0;
    bool force_update = false;
    bool alias_use_prefix = false;
    int offset = 0;
    double min = 0, max = 0;
    const void *priv = nullptr;
    const void *defval = nullptr;
    const char *deprecation_message = nullptr;
    int (*validate)(struct qv_log *log, const struct m_option *opt, bstr name, const void *value) = nullptr;
    int (*help)(struct qv_log *log, const struct m_option *opt, bstr name) = nullptr;
};

struct m_choice_entry {
    const char *name;
    int value;
};

struct m_sub_options {
    const char *prefix = nullptr;
    const struct m_option *opts = nullptr;
    size_t size = 0;
    const void *defaults = nullptr;
    uint64_t change_flags = 0;
    bool (*get_sub_options)(int index, const struct m_sub_options **sub) = nullptr;
};

// Type flags.
#define OPT_TYPE_OPTIONAL_PARAM 1
#define OPT_TYPE_CHOICE 2
#define OPT_TYPE_USES_RANGE 4

// Option flag bits of a row.
#define OPTF_NO_CONFIG_FILE (UINT64_C(1) << 63)
#define OPTF_PRE_PARSE (UINT64_C(1) << 62)
#define OPTF_FILE (UINT64_C(1) << 61)
#define OPTF_NO_PROPERTY (UINT64_C(1) << 60)
#define OPTF_HAS_HELP (UINT64_C(1) << 59)
#define OPTF_DEFAULT_NAN (UINT64_C(1) << 58)
#define OPTF_ALLOW_NO (UINT64_C(1) << 57)
#define OPTF_CHANNELS_LIMITED (UINT64_C(1) << 56)
#define OPTF_FIXED_LEN_PRINT (UINT64_C(1) << 55)
#define OPTF_OPTIONAL_PARAM (UINT64_C(1) << 54)
// The value is a credential (or leads to one): messages show "<redacted>".
#define OPTF_SECRET (UINT64_C(1) << 53)

// Change-notification bits.
#define UPDATE_LOGGING (1 << 0)
#define UPDATE_SUB_FILTERS (1 << 1)
#define UPDATE_OSD (1 << 2)
#define UPDATE_BUILTIN_SCRIPTS (1 << 3)
#define UPDATE_IMAGE_PARAMS (1 << 4)
#define UPDATE_INPUT (1 << 5)
#define UPDATE_AUDIO (1 << 6)
#define UPDATE_SCREENSAVER (1 << 8)
#define UPDATE_VOLUME (1 << 9)
#define UPDATE_LAVFI_COMPLEX (1 << 10)
#define UPDATE_HWDEC (1 << 11)
#define UPDATE_RESTART_ENTRY (1 << 12)
#define UPDATE_SUB_HARD (1 << 13)
#define UPDATE_SUB_EXTS (1 << 14)
#define UPDATE_RENDER_OPTS (1 << 15)
#define UPDATE_VO (1 << 16)
#define UPDATE_CLIPBOARD (1 << 17)
#define UPDATE_DEMUXER (1 << 18)
#define UPDATE_AUDIO_DECODER (1 << 19)
#define UPDATE_VIDEO_DECODER (1 << 20)
#define UPDATE_OPTS_MASK 0x1fffff

// Results: >= 0 is success.
#define OPT_ERR_UNKNOWN -1
#define OPT_ERR_MISSING_PARAM -2
#define OPT_ERR_INVALID -3
#define OPT_ERR_OUT_OF_RANGE -4
#define OPT_ERR_DISALLOW_PARAM -5
#define OPT_EXIT -6

// Values of the record types.
enum {
    TIMEPOS_NONE = 0,
    TIMEPOS_ABSOLUTE = 1,
    TIMEPOS_RELATIVE = 2,
    TIMEPOS_PERCENT = 3,
    TIMEPOS_CHAPTER = 4,
};

struct m_time_position {
    double pos;
    int type;
};

struct m_color {
    uint8_t r, g, b, a;
};

// A window geometry, size or crop rectangle. x and y are INT_MIN when not given.
struct m_geometry {
    int x, y, w, h;
    bool xy_valid : 1, wh_valid : 1, w_per : 1, h_per : 1;
    bool x_sign : 1, y_sign : 1, x_per : 1, y_per : 1;
    int ws; // workspace, 0 = none
};

// Not set: no choice was made; set without maps: automatic.
struct m_channel_list {
    bool set;
    bool auto_safe;
    struct qv_chmap *chmaps;
    int num_chmaps;
};

union m_option_value {
    bool bool_;
    int flag;
    int int_;
    int64_t int64;
    float float_;
    double double_;
    char *str;
    char **str_list;
    struct m_obj_settings *obj_settings_list;
    struct m_time_position rel_time;
    struct qov_node node;
    struct m_color color;
    struct m_geometry geometry;
    struct m_channel_list channels;
};

extern const union m_option_value m_option_value_default;
extern const char m_option_path_separator[];

int m_option_parse(struct qv_log *log, const struct m_option *opt, bstr name, bstr param, void *dst);
int m_option_set_node_or_string(struct qv_log *log, const struct m_option *opt, const char *name,
                                void *dst, struct qov_node *src);
int m_option_required_params(const struct m_option *opt);
const char *m_option_strerror(int code);

// Reads one sub-parameter value from the start of *str: "quoted",
// [bracketed], %N%counted, or up to the first of termset. 0 or OPT_ERR_INVALID.
int read_subparam(struct qv_log *log, bstr optname, const char *termset, bstr *str, bstr *out_subparam);

// Helpers of the plain types, also used by statistics and properties.
char *format_file_size(int64_t size);
const char *m_opt_choice_str(const struct m_choice_entry *choices, int value);
const char *m_opt_choice_str_def(const struct m_choice_entry *choices, int value, const char *def);

// Payload of a node: the allocation that owns it, and a deep copy in place.
void *node_get_alloc(struct qov_node *node);
void dup_node(void *ta_parent, struct qov_node *node);

// Geometry values applied to windows and crop rectangles.
struct qv_rect;
void m_geometry_apply(int *xpos, int *ypos, int *widw, int *widh, int scrw, int scrh, bool center,
                      const struct m_geometry *gm);
void m_rect_apply(struct qv_rect *rc, int w, int h, const struct m_geometry *gm);

extern const struct m_option_type m_option_type_choice;
extern const struct m_option_type m_option_type_bool;
extern const struct m_option_type m_option_type_flag;
extern const struct m_option_type m_option_type_int;
extern const struct m_option_type m_option_type_int64;
extern const struct m_option_type m_option_type_byte_size;
extern const struct m_option_type m_option_type_flags;
extern const struct m_option_type m_option_type_print_fn;
extern const struct m_option_type m_option_type_dummy_flag;
extern const struct m_option_type m_option_type_double;
extern const struct m_option_type m_option_type_aspect;
extern const struct m_option_type m_option_type_float;
extern const struct m_option_type m_option_type_time;
extern const struct m_option_type m_option_type_rel_time;
extern const struct m_option_type m_option_type_cycle_dir;
extern const struct m_option_type m_option_type_string;
extern const struct m_option_type m_option_type_string_list;
extern const struct m_option_type m_option_type_keyvalue_list;
extern const struct m_option_type m_option_type_msglevels;
extern const struct m_option_type m_option_type_color;
extern const struct m_option_type m_option_type_geometry;
extern const struct m_option_type m_option_type_size_box;
extern const struct m_option_type m_option_type_rect;
extern const struct m_option_type m_option_type_imgfmt;
extern const struct m_option_type m_option_type_fourcc;
extern const struct m_option_type m_option_type_afmt;
extern const struct m_option_type m_option_type_channels;
extern const struct m_option_type m_option_type_node;
extern const struct m_option_type m_option_type_alias;
extern const struct m_option_type m_option_type_cli_alias;
extern const struct m_option_type m_option_type_removed;
extern const struct m_option_type m_option_type_subconfig;
