// The video output: the engine's one sink for decoded video. Each vo owns a
// thread "vo" on which every driver callback runs, a one-slot frame queue
// fed by the player, and the timing that decides when frames are drawn,
// dropped, repeated or redrawn.
#pragma once

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#include "video/image_params.h"

struct qov_global;
struct qv_log;
struct qv_image;
struct osd_state;
struct input_ctx;
struct encode_lavc_context;
struct qv_hwdec_devices;
struct m_config_cache;
struct m_option;
struct m_sub_options;
struct m_obj_list;
struct qv_vo_opts;
struct vo_internal;
struct qv_rect;
struct osd_res;

// Capability bits of a driver.
enum {
    VO_CAPS_ROTATE_90 = 0x01,
    VO_CAPS_NEVER_DROP = 0x02,
    VO_CAPS_NO_RETAIN = 0x04,
    VO_CAPS_FILM_GRAIN = 0x08,
    VO_CAPS_UNTIMED = 0x10,
    VO_CAPS_KEEPS_FRAMES = 0x20,
    VO_CAPS_VFLIP = 0x40,
};

// Results of control requests.
enum {
    VO_RES_TRUE = 1,
    VO_RES_FALSE = 0,
    VO_RES_ERROR = -1,
    VO_RES_NOT_AVAILABLE = -2,
    VO_RES_NOT_IMPLEMENTED = -3,
};

enum vo_ctrl {
    VO_CTRL_RESET = 1,
    VO_CTRL_CHECK_EVENTS = 2,
    VO_CTRL_PAUSE = 3,
    VO_CTRL_RESUME = 4,
    VO_CTRL_PRE_REDRAW = 5,
    VO_CTRL_VIDEO_RECT_CHANGED = 6,
    VO_CTRL_VO_OPTS_CHANGED = 7,
    VO_CTRL_LOAD_HWDEC_API = 8,
    VO_CTRL_PREINIT = 9,
    VO_CTRL_UNINIT = 10,
    VO_CTRL_RECONFIG = 11,
    VO_CTRL_UPDATE_WINDOW_TITLE = 12,
    VO_CTRL_UPDATE_PLAYBACK_STATE = 13,
    VO_CTRL_PERFORMANCE_DATA = 14,
    VO_CTRL_SET_CURSOR_VISIBILITY = 15,
    VO_CTRL_CONTENT_TYPE = 16,
    VO_CTRL_KILL_SCREENSAVER = 17,
    VO_CTRL_RESTORE_SCREENSAVER = 18,
    VO_CTRL_GET_WINDOW_SIZE = 19,
    VO_CTRL_SET_WINDOW_SIZE = 20,
    VO_CTRL_GET_FOCUSED = 21,
    VO_CTRL_GET_DISPLAY_NAMES = 22,
    VO_CTRL_SCREENSHOT_WIN = 23,
    VO_CTRL_SCREENSHOT = 24,
    VO_CTRL_UPDATE_RENDER_OPTS = 25,
    VO_CTRL_GET_ICC_PROFILE = 26,
    VO_CTRL_GET_AMBIENT_LUX = 27,
    VO_CTRL_GET_DISPLAY_FPS = 28,
    VO_CTRL_GET_HIDPI_SCALE = 29,
    VO_CTRL_GET_DISPLAY_RES = 30,
    VO_CTRL_GET_WINDOW_ID = 31,
    VO_CTRL_CONTEXT_RECONFIG = 32,
    VO_CTRL_BEGIN_DRAGGING = 33,
    VO_CTRL_SHOW_MENU = 34,
    VO_CTRL_UPDATE_MENU = 35,
    VO_CTRL_GET_CLIPBOARD = 36,
    VO_CTRL_SET_CLIPBOARD = 37,
};

// Event bits.
enum {
    VO_EVT_EXPOSE = 0x01,
    VO_EVT_RESIZE = 0x02,
    VO_EVT_ICC_PROFILE_CHANGED = 0x04,
    VO_EVT_WIN_STATE = 0x08,
    VO_EVT_AMBIENT_LIGHTING_CHANGED = 0x10,
    VO_EVT_LIVE_RESIZING = 0x20,
    VO_EVT_DPI = 0x40,
    VO_EVT_FOCUS = 0x80,
};
// The events the player is told about.
#define VO_EVENTS_USER 0xda

// Formats asked by vo_query_formats: IMGFMT_START .. IMGFMT_END.
#define VO_NUM_IMGFMTS 557

#define VO_MAX_REQ_FRAMES 10

struct vo_extra {
    struct input_ctx *input_ctx;
    struct osd_state *osd;
    struct encode_lavc_context *encode_lavc_ctx;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;
};

struct vo_frame {
    int64_t pts;
    double duration;
    double vsync_interval, vsync_offset;
    double ideal_frame_duration, ideal_frame_vsync, ideal_frame_vsync_duration;
    int num_vsyncs;
    bool redraw, repeat, still, display_synced, can_drop;
    struct qv_image *current;
    int num_frames;
    struct qv_image *frames[VO_MAX_REQ_FRAMES];
    double approx_duration;
    int64_t frame_id;
};

struct vo_vsync_info {
    int64_t last_queue_display_time;
    int64_t vsync_duration;
    int64_t skipped_vsyncs;
};

struct qv_keymap {
    int from, to;
};

struct vo;

struct vo_driver {
    bool encode = false;
    int caps = 0;
    const char *name = nullptr;
    const char *description = nullptr;
    int (*preinit)(struct vo *vo) = nullptr;
    bool (*query_format)(struct vo *vo, int imgfmt) = nullptr;
    int (*reconfig)(struct vo *vo, const struct qv_image_params *params) = nullptr;
    int (*reconfig2)(struct vo *vo, struct qv_image *img) = nullptr;
    int (*control)(struct vo *vo, int request, void *data) = nullptr;
    struct qv_image *(*get_image)(struct vo *vo, int imgfmt, int w, int h, int stride_align, int flags) = nullptr;
    struct qv_image *(*get_image_ts)(struct vo *vo, int imgfmt, int w, int h, int stride_align, int flags) = nullptr;
    bool (*draw_frame)(struct vo *vo, struct vo_frame *frame) = nullptr;
    void (*flip_page)(struct vo *vo) = nullptr;
    void (*get_vsync)(struct vo *vo, struct vo_vsync_info *info) = nullptr;
    void (*wakeup)(struct vo *vo) = nullptr;
    void (*wait_events)(struct vo *vo, int64_t until_ns) = nullptr;
    void (*uninit)(struct vo *vo) = nullptr;
    int priv_size = 0;
    const void *priv_defaults = nullptr;
    const struct m_option *options = nullptr;
    const char *options_prefix = nullptr;
    const struct m_sub_options *global_opts = nullptr;
};

struct vo {
    const struct vo_driver *driver;
    struct qv_log *log;
    void *priv;
    struct qov_global *global;
    struct qv_hwdec_devices *hwdec_devs;
    struct input_ctx *input_ctx;
    struct osd_state *osd;
    struct encode_lavc_context *encode_lavc_ctx;
    struct vo_internal *in;
    struct vo_extra extra;
    bool probing;
    int config_ok;
    pthread_mutex_t params_mutex;
    struct qv_image_params *params;
    bool has_peak_detect_values;
    struct qv_image_params *target_params;
    struct m_config_cache *opts_cache;
    struct qv_vo_opts *opts;
    bool want_redraw;
    int64_t previous_redraw_time;
    int dwidth, dheight;
    float monitor_par;
    const char *context_name;
    void *display_swapchain;
};

// The "image" driver's option group.
extern const struct m_sub_options vo_image_conf;

// The "vo" option's object list.
extern const struct m_obj_list qv_vo_obj_list;

// Registry: the drivers in order; null past the end.
const struct vo_driver *vo_driver_at(int index);
// Puts a driver in a registry slot (tests); returns the previous one.
const struct vo_driver *vo_driver_replace_for_test(int index, const struct vo_driver *driver);

struct vo *init_best_video_out(struct qov_global *global, struct vo_extra *extra);
struct vo *vo_create(bool probing, struct qov_global *global, struct vo_extra *extra, const char *name);
void vo_destroy(struct vo *vo);

int vo_reconfig(struct vo *vo, const struct qv_image_params *params);
int vo_reconfig2(struct vo *vo, struct qv_image *img);
int vo_control(struct vo *vo, int request, void *data);
void vo_control_async(struct vo *vo, int request, void *data);
void vo_query_formats(struct vo *vo, unsigned char *out);
struct qv_image *vo_get_image(struct vo *vo, int imgfmt, int w, int h, int stride_align, int flags);
struct qv_image_params vo_get_current_params(struct vo *vo);
// Source, destination and OSD geometry for the current parameters (VO
// thread); all zero before the first successful reconfiguration.
void vo_get_src_dst_rects(struct vo *vo, struct qv_rect *out_src, struct qv_rect *out_dst, struct osd_res *out_osd);
struct qv_image_params vo_get_target_params(struct vo *vo);
struct qv_image *vo_get_current_frame(struct vo *vo);
struct vo_frame *vo_get_current_vo_frame(struct vo *vo);
void vo_event(struct vo *vo, int events);
int vo_query_and_reset_events(struct vo *vo, int mask);
void *vo_get_display_swapchain(struct vo *vo);
int lookup_keymap_table(const struct qv_keymap *table, int key);

struct vo_frame *vo_frame_ref(struct vo_frame *frame);

// Frame queue and timing.
bool vo_is_ready_for_frame(struct vo *vo, int64_t next_pts);
void vo_queue_frame(struct vo *vo, struct vo_frame *frame);
void vo_wait_frame(struct vo *vo);
bool vo_still_displaying(struct vo *vo);
void vo_request_wakeup_on_done(struct vo *vo);
void vo_set_paused(struct vo *vo, bool paused);
void vo_redraw(struct vo *vo);
bool vo_want_redraw(struct vo *vo);
void vo_seek_reset(struct vo *vo);
bool vo_has_frame(struct vo *vo);
bool vo_is_visible(struct vo *vo);
int64_t vo_get_drop_count(struct vo *vo);
void vo_increment_drop_count(struct vo *vo, int64_t n);
int64_t vo_get_delayed_count(struct vo *vo);
double vo_get_vsync_interval(struct vo *vo);
double vo_get_estimated_vsync_interval(struct vo *vo);
double vo_get_estimated_vsync_jitter(struct vo *vo);
double vo_get_display_fps(struct vo *vo);
double vo_get_delay(struct vo *vo);
void vo_discard_timing_info(struct vo *vo);
void vo_set_queue_params(struct vo *vo, int64_t offset_ns, int num_frames);
int vo_get_num_req_frames(struct vo *vo);
void vo_wakeup(struct vo *vo);
void vo_wait_default(struct vo *vo, int64_t until_ns);
