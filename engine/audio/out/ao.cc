// Opening an output: allocation of the record, one driver's init, and the
// choice of the first driver that opens; events and the record's getters.
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "audio/chmap_sel.h"
#include "audio/format.h"
#include "audio/out/internal.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/m_option_obj_settings.h"
#include "ta/ta.h"

struct ao *ao_alloc(bool probing, struct qov_global *global, void (*wakeup_cb)(void *ctx), void *wakeup_ctx,
                    const char *name)
{
    qv_assert(wakeup_cb);
    m_obj_desc desc;
    if (!m_obj_list_find(&desc, &ao_obj_list, bstr0(name))) {
        qv_log *ao_log = qv_log_new(nullptr, global->log, "ao");
        QV_ERR(ao_log, "Audio output %s not found!\n", name);
        ta_free(ao_log);
        return nullptr;
    }
    // Everything the output owns hangs off its record, so one free ends it.
    ao *ao = new (ta_xzalloc_size(nullptr, sizeof(struct ao))) struct ao;
    ao_opts *opts = (ao_opts *)qv_get_config_group(ao, global, &ao_conf);
    ao->driver = (const ao_driver *)desc.p;
    ao->probing = probing;
    ao->global = global;
    ao->wakeup_cb = wakeup_cb;
    ao->wakeup_ctx = wakeup_ctx;
    ao->log = qv_log_new(ao, qv_log_new(ao, global->log, "ao"), ao->driver->name);
    ao->client_name = ta_xstrdup(ao, opts->audio_client_name);
    ao->set_media_role = opts->audio_set_media_role;
    ao->buffer_seconds = opts->audio_buffer;
    ao->priv = m_config_group_from_desc(ao, ao->log, global, &desc);
    ta_free(opts);
    return ao;
}

// Fills the derived sizes from the format and channel count the driver left.
static void set_sample_geometry(ao *ao)
{
    int bytes = af_fmt_to_bytes(ao->format);
    bool planar = af_fmt_is_planar(ao->format);
    ao->sample_stride = bytes * (planar ? 1 : ao->channels.num);
    ao->num_planes = planar ? ao->channels.num : 1;
    ao->bytes_per_second = (int64_t)ao->samplerate * ao->sample_stride;
}

static void set_queue_limit(ao *ao)
{
    double soft = ao->buffer_seconds * ao->samplerate;
    // An untimed output takes what it is given at once: its device buffer
    // is no latency to cover, and a queue of its size would only let the
    // audio run that far ahead of the video.
    int device = ao->untimed ? 0 : ao->device_buffer_size;
    int limit = (double)device > soft ? device : (int)soft;
    limit = QV_MAX(limit, 1);
    int align = af_format_sample_alignment(ao->format);
    ao->queue_limit = (limit + align - 1) / align * align;
    QV_VERBOSE(ao->log, "using soft-buffer of %d samples.\n", ao->queue_limit);
}

// Runs the driver's init; on failure the output is freed and, when the driver
// asked for another one, that one is opened instead.
static ao *init_driver(ao *ao, bool probing, int init_flags, int samplerate, int format, qv_chmap channels)
{
    if (ao->driver->init(ao) >= 0)
        return ao;
    if (!ao->redirect_driver) {
        ao_uninit(ao);
        return nullptr;
    }
    char redirect[80], device[80] = "";
    snprintf(redirect, sizeof(redirect), "%s", ao->redirect_driver);
    if (ao->device)
        snprintf(device, sizeof(device), "%s", ao->device);
    bool had_device = ao->device;
    qov_global *global = ao->global;
    void (*wakeup_cb)(void *) = ao->wakeup_cb;
    void *wakeup_ctx = ao->wakeup_ctx;
    encode_lavc_context *encode_ctx = ao->encode_ctx;
    ao_uninit(ao);
    return ao_init(probing, global, wakeup_cb, wakeup_ctx, encode_ctx, init_flags, samplerate, format, channels,
                   had_device ? device : nullptr, redirect);
}

struct ao *ao_init(bool probing, struct qov_global *global, void (*wakeup_cb)(void *ctx), void *wakeup_ctx,
                   struct encode_lavc_context *encode_ctx, int init_flags, int samplerate, int format,
                   struct qv_chmap channels, const char *device, const char *name)
{
    ao *ao = ao_alloc(probing, global, wakeup_cb, wakeup_ctx, name);
    if (!ao)
        return nullptr;
    ao->samplerate = samplerate;
    ao->channels = channels;
    ao->format = format;
    ao->encode_ctx = encode_ctx;
    ao->init_flags = init_flags;
    if (ao->driver->encode != !!ao->encode_ctx) {
        ao_uninit(ao);
        return nullptr;
    }
    char chbuf[128];
    QV_VERBOSE(ao->log, "requested format: %d Hz, %s channels, %s\n", ao->samplerate,
               qv_chmap_to_str_buf(chbuf, sizeof(chbuf), &ao->channels), af_fmt_to_str(ao->format));
    ao->device = device ? ta_xstrdup(ao, device) : nullptr;
    ao->play_silence = init_flags & AO_INIT_STREAM_SILENCE;
    init_buffer_pre(ao);

    ao = init_driver(ao, probing, init_flags, samplerate, format, channels);
    if (!ao || ao->driver_ready)  // a redirected open comes back ready
        return ao;
    ao->driver_ready = true;
    set_sample_geometry(ao);

    if (ao->device_buffer_size > 0)
        QV_VERBOSE(ao->log, "device buffer: %d samples.\n", ao->device_buffer_size);
    else if (ao->driver->write) {
        QV_ERR(ao->log, "Device buffer size not set.\n");
        ao_uninit(ao);
        return nullptr;
    }
    set_queue_limit(ao);
    if (!init_buffer_post(ao)) {
        ao_uninit(ao);
        return nullptr;
    }
    return ao;
}

namespace {

// The names to try and how they came about.
struct probe_plan {
    std::vector<std::string> names;
    std::string forced_driver;    // driver part of "audio-device"
    std::string preferred;        // device part of "audio-device"
    bool forced = false;          // the list is the driver named by "audio-device"
};

probe_plan make_plan(const ao_opts *opts, int init_flags)
{
    probe_plan plan;
    for (m_obj_settings *e = opts->audio_driver_list; e && e->name; e++)
        plan.names.push_back(e->name);
    const char *dev = opts->audio_device;
    if (dev && dev[0] && strcmp(dev, "auto") != 0) {
        const char *slash = strchr(dev, '/');
        plan.forced_driver = slash ? std::string(dev, slash - dev) : std::string(dev);
        if (slash && slash[1])
            plan.preferred = slash + 1;
        if (plan.names.empty() && !plan.forced_driver.empty()) {
            plan.names.push_back(plan.forced_driver);
            plan.forced = true;
        }
    }
    if (!plan.forced && (plan.names.empty() || plan.names.back().empty())) {
        if (!plan.names.empty())
            plan.names.pop_back();
        for (int n = 0; n < ao_autoprobe_count(); n++)
            plan.names.push_back(ao_driver_at(n)->name);
    }
    if (init_flags & AO_INIT_NULL_FALLBACK)
        plan.names.push_back("null");
    return plan;
}

} // namespace

struct ao *ao_init_best(struct qov_global *global, int init_flags, void (*wakeup_cb)(void *ctx), void *wakeup_ctx,
                        struct encode_lavc_context *encode_ctx, int samplerate, int format,
                        struct qv_chmap channels)
{
    qv_log *log = qv_log_new(nullptr, global->log, "ao");
    ao_opts *opts = (ao_opts *)qv_get_config_group(log, global, &ao_conf);
    probe_plan plan = make_plan(opts, init_flags);
    ao *res = nullptr;
    for (size_t n = 0; n < plan.names.size() && !res; n++) {
        const std::string &name = plan.names[n];
        bool last = n + 1 == plan.names.size();
        QV_VERBOSE(log, "Trying audio driver '%s'\n", name.c_str());
        const char *device = nullptr;
        if (!plan.preferred.empty() && name == plan.forced_driver) {
            device = plan.preferred.c_str();
            QV_VERBOSE(log, "Using preferred device '%s'\n", device);
        }
        res = ao_init(!last, global, wakeup_cb, wakeup_ctx, encode_ctx, init_flags, samplerate, format, channels,
                      device, name.c_str());
        if (!res && last) {
            QV_ERR(log, "Failed to initialize audio driver '%s'\n", name.c_str());
            if (plan.forced && device)
                QV_ERR(log, "This audio driver/device was forced with the --audio-device option.\n"
                            "Try unsetting it.\n");
        }
    }
    ta_free(log);
    return res;
}

int ao_query_and_reset_events(struct ao *ao, int mask)
{
    return ao->events.fetch_and(~mask) & mask;
}

static void raise_event(ao *ao, int bit)
{
    if (!(ao->events.fetch_or(bit) & bit))
        ao->wakeup_cb(ao->wakeup_ctx);
}

void ao_request_reload(struct ao *ao)
{
    raise_event(ao, AO_EVT_RELOAD);
}

void ao_hotplug_event(struct ao *ao)
{
    raise_event(ao, AO_EVT_HOTPLUG);
}

void ao_get_format(struct ao *ao, int *samplerate, int *format, struct qv_chmap *channels)
{
    *samplerate = ao->samplerate;
    *format = ao->format;
    *channels = ao->channels;
}

const char *ao_get_name(struct ao *ao)
{
    return ao->driver->name;
}

const char *ao_get_description(struct ao *ao)
{
    return ao->driver->description;
}

bool ao_untimed(struct ao *ao)
{
    return ao->untimed;
}

void ao_set_gain(struct ao *ao, float gain)
{
    ao->gain.store(gain);
}

bool ao_chmap_sel_adjust(struct ao *ao, const struct qv_chmap_sel *s, struct qv_chmap *map)
{
    QV_VERBOSE(ao->log, "Channel layouts:\n");
    qv_chmal_sel_log(s, ao->log, QV_MSGL_V);
    bool r = qv_chmap_sel_adjust(s, map);
    if (r) {
        char buf[128];
        QV_VERBOSE(ao->log, "result: %s\n", qv_chmap_to_str_buf(buf, sizeof(buf), map));
    }
    return r;
}

bool ao_chmap_sel_adjust2(struct ao *ao, const struct qv_chmap_sel *s, struct qv_chmap *map,
                          bool safe_multichannel)
{
    if (!safe_multichannel && (ao->init_flags & AO_INIT_SAFE_MULTICHANNEL_ONLY)) {
        qv_chmap res = *map;
        if (qv_chmap_sel_adjust(s, &res)) {
            qv_chmap mono, stereo;
            qv_chmap_from_str(&mono, bstr0("fc"));
            qv_chmap_from_str(&stereo, bstr0("fl-fr"));
            if (!qv_chmap_equals(&res, &mono) && !qv_chmap_equals(&res, &stereo)) {
                QV_VERBOSE(ao->log, "Disabling multichannel output.\n");
                *map = stereo;
            }
        }
    }
    return ao_chmap_sel_adjust(ao, s, map);
}

bool ao_chmap_sel_get_def(struct ao *ao, const struct qv_chmap_sel *s, struct qv_chmap *map, int num)
{
    (void)ao;
    return qv_chmap_sel_get_def(s, map, num);
}
