// The audio output: the engine's single sink for decoded and filtered audio.
// The player opens one with ao_init_best, feeds its frame queue, asks it for
// its delay and drives start, pause, drain and reset. Drivers are constant
// tables of callbacks (ao_driver); push drivers get a thread that writes to
// them, pull drivers call ao_read_data from their device callback.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <atomic>

#include "audio/chmap.h"
#include "filters/f_decoder_wrapper.h"

struct qov_global;
struct qv_log;
struct qv_chmap_sel;
struct qv_async_queue;
struct encode_lavc_context;
struct buffer_state;
struct m_option;
struct m_sub_options;
struct m_obj_list;

// Init flags of ao_init_best.
enum {
    AO_INIT_NULL_FALLBACK = 1,
    AO_INIT_SAFE_MULTICHANNEL_ONLY = 2,
    AO_INIT_STREAM_SILENCE = 4,
    AO_INIT_EXCLUSIVE = 8,
    AO_INIT_MEDIA_ROLE_MUSIC = 16,
};

// Bits of the output's events word.
enum {
    AO_EVT_RELOAD = 1,
    AO_EVT_HOTPLUG = 2,
};

// Control requests; the value points to a float percent, a bool or a string.
enum aocontrol {
    AOCONTROL_GET_VOLUME = 0,
    AOCONTROL_SET_VOLUME = 1,
    AOCONTROL_GET_MUTE = 2,
    AOCONTROL_SET_MUTE = 3,
    AOCONTROL_UPDATE_STREAM_TITLE = 4,
};

// Results: the engine's control results (CONTROL_OK, CONTROL_UNKNOWN,
// CONTROL_ERROR), shared with the decoders.

// What a push driver reports; callers preset it to {-1, -1, -1.0, false}.
struct qv_pcm_state {
    int free_samples = -1;
    int queued_samples = -1;
    double delay = -1.0;
    bool playing = false;
};

struct ao_device_desc {
    const char *name = nullptr;  // "driver/device" or the driver name alone
    const char *desc = nullptr;
};

struct ao_device_list {
    struct ao_device_desc *devices = nullptr;
    int num_devices = 0;
};

struct ao;

struct ao_driver {
    bool encode = false;
    const char *name = nullptr;
    const char *description = nullptr;
    bool write_whole_frames = false;
    int (*init)(struct ao *ao) = nullptr;
    int (*control)(struct ao *ao, enum aocontrol request, void *value) = nullptr;
    void (*uninit)(struct ao *ao) = nullptr;
    void (*reset)(struct ao *ao) = nullptr;
    bool (*set_pause)(struct ao *ao, bool paused) = nullptr;
    void (*start)(struct ao *ao) = nullptr;
    // Push drivers only; whole-frame drivers get the qv_aframe* as planes[0].
    bool (*write)(struct ao *ao, void **planes, int samples) = nullptr;
    void (*get_state)(struct ao *ao, struct qv_pcm_state *state) = nullptr;
    void (*list_devices)(struct ao *ao, struct ao_device_list *list) = nullptr;
    int (*hotplug_init)(struct ao *ao) = nullptr;
    void (*hotplug_uninit)(struct ao *ao) = nullptr;
    int priv_size = 0;
    const void *priv_defaults = nullptr;
    const struct m_option *options = nullptr;
    const char *options_prefix = nullptr;
    const struct m_sub_options *global_opts = nullptr;
};

struct ao {
    int samplerate = 0;
    struct qv_chmap channels = {};
    int format = 0;  // AF_FORMAT_*
    int64_t bytes_per_second = 0;
    int sample_stride = 0;
    int num_planes = 0;
    bool probing = false;
    bool untimed = false;
    int device_buffer_size = 0;
    const struct ao_driver *driver = nullptr;
    bool driver_ready = false;
    void *priv = nullptr;
    struct qov_global *global = nullptr;
    struct encode_lavc_context *encode_ctx = nullptr;
    void (*wakeup_cb)(void *ctx) = nullptr;
    void *wakeup_ctx = nullptr;
    struct qv_log *log = nullptr;
    int init_flags = 0;
    bool play_silence = false;
    char *device = nullptr;
    char *client_name = nullptr;
    bool set_media_role = false;
    char *redirect_driver = nullptr;
    std::atomic<int> events{0};
    std::atomic<float> gain{1.0f};
    int queue_limit = 0;
    double buffer_seconds = 0;
    struct buffer_state *buffer_state = nullptr;
};

// In-place sample conversion for devices whose sample layout differs.
struct ao_convert_fmt {
    int src_fmt = 0;
    int channels = 0;
    int dst_bits = 0;
    int pad_msb = 0;
};

struct ao_opts {
    struct m_obj_settings *audio_driver_list;
    char *audio_device;
    char *audio_client_name;
    double audio_buffer;
    bool audio_set_media_role;
};

extern const struct m_sub_options ao_conf;
extern const struct m_obj_list ao_obj_list;

// Opening.
struct ao *ao_init_best(struct qov_global *global, int init_flags, void (*wakeup_cb)(void *ctx), void *wakeup_ctx,
                        struct encode_lavc_context *encode_ctx, int samplerate, int format,
                        struct qv_chmap channels);
struct ao *ao_init(bool probing, struct qov_global *global, void (*wakeup_cb)(void *ctx), void *wakeup_ctx,
                   struct encode_lavc_context *encode_ctx, int init_flags, int samplerate, int format,
                   struct qv_chmap channels, const char *device, const char *name);
struct ao *ao_alloc(bool probing, struct qov_global *global, void (*wakeup_cb)(void *ctx), void *wakeup_ctx,
                    const char *name);

// Events.
int ao_query_and_reset_events(struct ao *ao, int mask);
void ao_request_reload(struct ao *ao);
void ao_hotplug_event(struct ao *ao);

void ao_get_format(struct ao *ao, int *samplerate, int *format, struct qv_chmap *channels);
const char *ao_get_name(struct ao *ao);
const char *ao_get_description(struct ao *ao);
bool ao_untimed(struct ao *ao);
void ao_set_gain(struct ao *ao, float gain);

// Channel layout negotiation for drivers.
bool ao_chmap_sel_adjust(struct ao *ao, const struct qv_chmap_sel *s, struct qv_chmap *map);
bool ao_chmap_sel_adjust2(struct ao *ao, const struct qv_chmap_sel *s, struct qv_chmap *map,
                          bool safe_multichannel);
bool ao_chmap_sel_get_def(struct ao *ao, const struct qv_chmap_sel *s, struct qv_chmap *map, int num);

// Software gain and in-place conversion.
void ao_post_process_data(struct ao *ao, void **data, int num_samples);
bool ao_need_conversion(struct ao_convert_fmt *fmt);
bool ao_can_convert_inplace(struct ao_convert_fmt *fmt);
void ao_convert_inplace(struct ao_convert_fmt *fmt, void **data, int num_samples);

// The running output (buffer.cc).
struct qv_async_queue *ao_get_queue(struct ao *ao);
void ao_start(struct ao *ao);
void ao_set_paused(struct ao *ao, bool paused, bool eof);
void ao_reset(struct ao *ao);
void ao_drain(struct ao *ao);
// An untimed output (the encoder): waits until it wrote every audio frame
// queued so far, so that what the player does next comes after them.
void ao_wait_written(struct ao *ao);
bool ao_is_playing(struct ao *ao);
double ao_get_delay(struct ao *ao);
int ao_control(struct ao *ao, enum aocontrol request, void *value);
void ao_uninit(struct ao *ao);
void ao_wakeup(struct ao *ao);

// Pull drivers' device callbacks.
int ao_read_data(struct ao *ao, void **data, int samples, int64_t out_time_ns, bool *out_eof, bool pad_silence,
                 bool blocking);
int ao_read_data_converted(struct ao *ao, struct ao_convert_fmt *fmt, void **data, int samples,
                           int64_t out_time_ns);
void ao_stop_streaming(struct ao *ao);

// Device lists.
void ao_device_list_add(struct ao_device_list *list, struct ao *ao, struct ao_device_desc *e);

struct ao_hotplug;
struct ao_hotplug *ao_hotplug_create(struct qov_global *global, void (*wakeup_cb)(void *ctx), void *wakeup_ctx);
void ao_hotplug_destroy(struct ao_hotplug *hp);
bool ao_hotplug_check_update(struct ao_hotplug *hp);
struct ao_device_list *ao_hotplug_get_device_list(struct ao_hotplug *hp, struct ao *playback_ao);
void ao_print_devices(struct qov_global *global, struct qv_log *log, struct ao *playback_ao);
