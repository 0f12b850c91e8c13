// The "null" output: discards samples but keeps a simulated device clock,
// buffer and latency, with switches that imitate faulty devices.
#include <stddef.h>

#include "audio/chmap_sel.h"
#include "audio/out/internal.h"
#include "common/msg.h"
#include "options/m_option.h"
#include "osdep/timer.h"

namespace {

struct priv {
    bool paused = {};
    double last_time = {};
    float buffered = {};  // samples held by the simulated device
    bool playing = {};
    bool untimed = {};
    float buffer_seconds = {};
    float speed = {};
    float latency_seconds = {};
    float latency_samples = {};
    bool broken_eof = {};
    bool broken_delay = {};
    int outburst = {};
    m_channel_list channel_layouts = {};
    int format = {};
};

priv *P(ao *ao)
{
    return (priv *)ao->priv;
}

// Lets the simulated device play what it held since the last call.
void drain(ao *ao)
{
    priv *p = P(ao);
    if (ao->untimed) {
        p->buffered = 0;
        return;
    }
    if (p->paused)
        return;
    double now = qv_time_sec();
    if (p->buffered > 0) {
        p->buffered -= (now - p->last_time) * ao->samplerate * p->speed;
        if (p->buffered < 0)
            p->buffered = 0;
    }
    p->last_time = now;
}

int init(ao *ao)
{
    priv *p = P(ao);
    if (p->format)
        ao->format = p->format;
    ao->untimed = p->untimed;
    qv_chmap_sel sel = {};
    if (!p->channel_layouts.num_chmaps)
        qv_chmap_sel_add_any(&sel);
    for (int n = 0; n < p->channel_layouts.num_chmaps; n++)
        qv_chmap_sel_add_map(&sel, &p->channel_layouts.chmaps[n]);
    if (!ao_chmap_sel_adjust(ao, &sel, &ao->channels))
        qv_chmap_from_channels(&ao->channels, 2);
    p->latency_samples = p->latency_seconds * ao->samplerate;
    ao->device_buffer_size =
        (int)(p->outburst * ((int)(ao->samplerate * p->buffer_seconds + 1) / p->outburst) + p->latency_samples);
    p->last_time = qv_time_sec();
    return 0;
}

void uninit(ao *)
{
}

void reset(ao *ao)
{
    priv *p = P(ao);
    p->paused = false;
    p->buffered = 0;
    p->playing = false;
}

void start(ao *ao)
{
    priv *p = P(ao);
    if (p->paused)
        QV_ERR(ao->log, "illegal state: start() while paused\n");
    drain(ao);
    p->paused = false;
    p->last_time = qv_time_sec();
    p->playing = true;
}

bool set_pause(ao *ao, bool paused)
{
    priv *p = P(ao);
    if (!p->playing)
        QV_ERR(ao->log, "illegal state: set_pause() while not playing\n");
    if (p->paused == paused)
        return true;
    drain(ao);
    p->paused = paused;
    if (!paused)
        p->last_time = qv_time_sec();
    return true;
}

bool write(ao *ao, void **, int samples)
{
    priv *p = P(ao);
    if (p->buffered <= 0)
        p->buffered = p->latency_samples;
    p->buffered += samples;
    return true;
}

void get_state(ao *ao, qv_pcm_state *state)
{
    priv *p = P(ao);
    drain(ao);
    state->free_samples =
        p->outburst * ((int)(ao->device_buffer_size - p->latency_samples - p->buffered) / p->outburst);
    state->queued_samples = (int)p->buffered;
    double delay = p->buffered / (double)ao->samplerate;
    if (p->broken_eof && p->buffered < p->latency_samples)
        delay = p->latency_samples / (double)ao->samplerate;
    if (p->broken_delay && delay > 0) {
        double burst = p->outburst / (double)ao->samplerate;
        delay = (int)(delay / burst) * burst;
    }
    state->delay = delay;
    state->playing = p->playing && p->buffered > 0;
}

#define OPT_BASE_STRUCT priv
const m_option options[] = {
    {.name = "untimed", .type = &m_option_type_bool, .offset = (int)offsetof(priv, untimed)},
    {.name = "buffer", .type = &m_option_type_float, .offset = (int)offsetof(priv, buffer_seconds), .min = 0,
     .max = 100},
    {.name = "outburst", .type = &m_option_type_int, .offset = (int)offsetof(priv, outburst), .min = 1,
     .max = 100000},
    {.name = "speed", .type = &m_option_type_float, .offset = (int)offsetof(priv, speed), .min = 0, .max = 10000},
    {.name = "latency", .type = &m_option_type_float, .offset = (int)offsetof(priv, latency_seconds), .min = 0,
     .max = 100},
    {.name = "broken-eof", .type = &m_option_type_bool, .offset = (int)offsetof(priv, broken_eof)},
    {.name = "broken-delay", .type = &m_option_type_bool, .offset = (int)offsetof(priv, broken_delay)},
    {.name = "channel-layouts", .type = &m_option_type_channels, .offset = (int)offsetof(priv, channel_layouts)},
    {.name = "format", .type = &m_option_type_afmt, .offset = (int)offsetof(priv, format)},
    {},
};

const priv defaults = {
    .buffer_seconds = 0.2f,
    .speed = 1.0f,
    .outburst = 256,
};

} // namespace

const struct ao_driver audio_out_null = {
    .name = "null",
    .description = "Null audio output",
    .init = init,
    .uninit = uninit,
    .reset = reset,
    .set_pause = set_pause,
    .start = start,
    .write = write,
    .get_state = get_state,
    .priv_size = sizeof(priv),
    .priv_defaults = &defaults,
    .options = options,
    .options_prefix = "ao-null",
};
