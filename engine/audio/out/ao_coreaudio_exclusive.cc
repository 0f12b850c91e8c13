// The "coreaudio_exclusive" output: takes the device for this process (hog
// mode), turns its mixing off, switches one output stream's physical format
// and renders into the device through an IO procedure. Used for S/PDIF
// pass-through and whenever exclusive access is asked for.
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "audio/format.h"
#include "audio/out/ao_coreaudio_chmap.h"
#include "audio/out/ao_coreaudio_device.h"
#include "audio/out/ao_coreaudio_utils.h"
#include "audio/out/internal.h"
#include "common/msg.h"
#include "options/m_option.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

struct priv {
    coreaudio_format_sync sync = COREAUDIO_FORMAT_SYNC_INIT;  // must come first
    AudioDeviceID device = {};
    AudioDeviceIOProcID io_proc = {};
    pid_t hog_owner = {};
    AudioStreamID stream = {};
    int stream_index = {};
    AudioStreamBasicDescription virtual_format = {};
    AudioStreamBasicDescription restore_asbd = {};
    bool spdif_hack = {};
    bool mixing_changed = {};
    std::atomic<bool> reload_requested = {};
    std::atomic<int64_t> latency_ns = {};
};

priv *P(ao *ao)
{
    return (priv *)ao->priv;
}

OSStatus render_cb_compressed(AudioObjectID, const AudioTimeStamp *ts, const AudioBufferList *, const AudioTimeStamp *,
                              AudioBufferList *out_data, const AudioTimeStamp *, void *ctx)
{
    ao *ao = (struct ao *)ctx;
    priv *p = P(ao);
    if (p->stream_index < 0 || (UInt32)p->stream_index >= out_data->mNumberBuffers)
        return noErr;
    AudioBuffer buf = out_data->mBuffers[p->stream_index];
    int requested = (int)buf.mDataByteSize;
    int sstride = p->spdif_hack ? 4 * ao->channels.num : ao->sample_stride;
    int pseudo_frames = sstride > 0 ? requested / sstride : 0;
    if (sstride <= 0 || pseudo_frames * sstride != requested) {
        QV_ERR(ao->log, "Unsupported unaligned read of %d bytes.\n", requested);
        return kAudioHardwareUnspecifiedError;
    }
    int64_t end = ca_render_end_ns(ao, ts, p->latency_ns.load(std::memory_order_relaxed), pseudo_frames);
    ao_read_data(ao, &buf.mData, pseudo_frames, end, nullptr, true, true);
    if (p->spdif_hack) {
        // Expand the 16-bit words to floats in place, from the last one back.
        int samples = pseudo_frames * ao->channels.num;
        int16_t *in = (int16_t *)buf.mData;
        float *outf = (float *)buf.mData;
        for (int n = samples - 1; n >= 0; n--)
            outf[n] = in[n] / 32768.0f;
    }
    return noErr;
}

OSStatus property_listener_cb(AudioObjectID, UInt32, const AudioObjectPropertyAddress *, void *data)
{
    ao *ao = (struct ao *)data;
    priv *p = P(ao);
    AudioStreamBasicDescription f;
    OSStatus err = ca_get(p->stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyVirtualFormat, sizeof(f), &f);
    CHECK_CA_WARN("could not get stream format");
    if (err != noErr || !ca_asbd_equals(&p->virtual_format, &f)) {
        bool expected = false;
        if (p->reload_requested.compare_exchange_strong(expected, true)) {
            ao_request_reload(ao);
            QV_INFO(ao->log, "Stream format changed! Reloading.\n");
        }
    }
    return noErr;
}

const AudioObjectPropertyAddress device_changed_addr = {
    kAudioDevicePropertyDeviceHasChanged, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
const AudioObjectPropertyAddress device_list_addr = {
    kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

OSStatus enable_property_listener(ao *ao, bool enabled)
{
    priv *p = P(ao);
    struct {
        AudioObjectID object;
        const AudioObjectPropertyAddress *addr;
    } listeners[] = {{p->device, &device_changed_addr}, {kAudioObjectSystemObject, &device_list_addr}};
    OSStatus status = noErr;
    for (const auto &l : listeners) {
        OSStatus err = enabled ? AudioObjectAddPropertyListener(l.object, l.addr, property_listener_cb, ao)
                               : AudioObjectRemovePropertyListener(l.object, l.addr, property_listener_cb, ao);
        if (err != noErr)
            status = err;
    }
    return status;
}

// Picks the first output stream that can carry the working format.
bool choose_stream(ao *ao, bool pcm)
{
    priv *p = P(ao);
    AudioStreamID *streams = nullptr;
    size_t n_streams = 0;
    OSStatus err = ca_get_ary(p->device, kAudioObjectPropertyScopeOutput, kAudioDevicePropertyStreams,
                              sizeof(AudioStreamID), (void **)&streams, &n_streams);
    if (!CHECK_CA_ERROR("could not get number of streams"))
        return false;
    for (size_t i = 0; i < n_streams && p->stream_index < 0; i++) {
        uint32_t direction = 0;
        err = ca_get(streams[i], kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyDirection, sizeof(direction),
                     &direction);
        CHECK_CA_WARN("could not get stream direction");
        if (err == noErr && direction != 0) {
            QV_VERBOSE(ao->log, "Substream %d is not an output stream.\n", (int)i);
            continue;
        }
        if (pcm || p->spdif_hack || ca_stream_supports_compressed(ao, streams[i])) {
            QV_VERBOSE(ao->log, "Using substream %d/%zd.\n", (int)i, n_streams);
            p->stream = streams[i];
            p->stream_index = (int)i;
        }
    }
    ta_free(streams);
    if (p->stream_index < 0) {
        QV_ERR(ao->log, "No usable substream found.\n");
        return false;
    }
    return true;
}

// Adopts the virtual format as the output's format (steps after the physical change).
bool adopt_virtual_format(ao *ao, int format, int original_format)
{
    priv *p = P(ao);
    if (!ca_init_chmap(ao, p->device))
        return false;
    OSStatus err = ca_get(p->stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyVirtualFormat,
                          sizeof(p->virtual_format), &p->virtual_format);
    if (!CHECK_CA_ERROR("could not get stream's virtual format"))
        return false;
    ca_print_asbd(ao, "virtual format", &p->virtual_format);
    if (p->virtual_format.mChannelsPerFrame > QV_NUM_CHANNELS) {
        QV_ERR(ao->log, "unsupported number of channels: %d > %d.\n", (int)p->virtual_format.mChannelsPerFrame,
               QV_NUM_CHANNELS);
        return false;
    }
    int new_format = ca_asbd_to_qv_format(&p->virtual_format);
    if (af_fmt_is_spdif(format) && af_fmt_is_spdif(new_format))
        new_format = format;
    if (!new_format || af_fmt_is_planar(new_format)) {
        QV_ERR(ao->log, "hardware format not supported\n");
        return false;
    }
    ao->format = new_format;
    ao->samplerate = (int)p->virtual_format.mSampleRate;
    if ((int)p->virtual_format.mChannelsPerFrame != ao->channels.num) {
        ca_get_active_chmap(ao, p->device, (int)p->virtual_format.mChannelsPerFrame, &ao->channels);
        if (!ao->channels.num) {
            QV_ERR(ao->log, "number of channels changed, and unknown channel layout!\n");
            return false;
        }
    }
    if (p->spdif_hack) {
        AudioStreamBasicDescription physical_format = {};
        err = ca_get(p->stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat,
                     sizeof(physical_format), &physical_format);
        if (!CHECK_CA_ERROR("could not get stream's physical format"))
            return false;
        int physical = ca_asbd_to_qv_format(&physical_format);
        if (ao->format != AF_FORMAT_FLOAT || physical != AF_FORMAT_S16)
            QV_ERR(ao->log, "Wrong parameters for spdif hack (%d / %d)\n", ao->format, physical);
        ao->format = original_format;
        QV_WARN(ao->log, "Using spdif passthrough hack. This could produce noise.\n");
    }
    return true;
}

// Everything init changed on the device, undone: the physical format and
// mixing go back before hog mode is released, so no other process ever
// gets the device in this output's state.
void restore_device(ao *ao)
{
    priv *p = P(ao);
    OSStatus err;
    if (p->restore_asbd.mFormatID && !ca_change_physical_format_sync(ao, p->stream, p->restore_asbd))
        QV_WARN(ao->log, "can't revert to original device format\n");
    p->restore_asbd.mFormatID = 0;
    err = ca_enable_mixing(ao, p->device, p->mixing_changed);
    CHECK_CA_WARN("can't re-enable mixing");
    p->mixing_changed = false;
    err = ca_unlock_device(p->device, &p->hog_owner);
    CHECK_CA_WARN("can't release hog mode");
}

bool setup_stream(ao *ao, int format, int original_format)
{
    priv *p = P(ao);
    if (!choose_stream(ao, af_fmt_is_pcm(format)))
        return false;
    AudioStreamBasicDescription wanted, best;
    ca_fill_asbd(ao, &wanted);
    ca_print_asbd(ao, "our format:", &wanted);
    if (!ca_best_physical_format(ao, QV_MSGL_ERR, p->stream, &wanted, &best))
        return false;
    if (!best.mFormatID) {
        QV_ERR(ao->log, "no format found\n");
        return false;
    }
    OSStatus err = ca_get(p->stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat,
                          sizeof(p->restore_asbd), &p->restore_asbd);
    if (!CHECK_CA_ERROR("could not get stream's original physical format")) {
        p->restore_asbd.mFormatID = 0;
        return false;
    }
    ca_change_physical_format_sync(ao, p->stream, best);
    if (!adopt_virtual_format(ao, format, original_format))
        return false;
    p->latency_ns = ca_get_device_latency_ns(ao, p->device);
    QV_VERBOSE(ao->log, "base latency: %lld nanoseconds\n", (long long)p->latency_ns.load());
    err = enable_property_listener(ao, true);
    if (!CHECK_CA_ERROR("cannot install format change listener during init"))
        return false;
    err = AudioDeviceCreateIOProcID(p->device, render_cb_compressed, ao, &p->io_proc);
    return CHECK_CA_ERROR("failed to register audio render callback");
}

int init(ao *ao)
{
    priv *p = P(ao);
    p->hog_owner = -1;
    p->stream_index = -1;
    int original_format = ao->format;
    OSStatus err = ca_select_device(ao, ao->device, &p->device);
    if (!CHECK_CA_ERROR("failed to select device"))
        return -2;
    ao->format = af_fmt_from_planar(ao->format);
    if (!af_fmt_is_pcm(ao->format) && !af_fmt_is_spdif(ao->format)) {
        QV_ERR(ao->log, "Unsupported format.\n");
        return -2;
    }
    if (af_fmt_is_pcm(ao->format))
        p->spdif_hack = false;
    int format = ao->format;
    if (p->spdif_hack && af_fmt_is_spdif(ao->format))
        ao->format = AF_FORMAT_S16;

    uint32_t is_alive = 1;
    err = ca_get(p->device, kAudioObjectPropertyScopeGlobal, kAudioDevicePropertyDeviceIsAlive, sizeof(is_alive),
                 &is_alive);
    CHECK_CA_WARN("could not check whether device is alive");
    if (!is_alive)
        QV_WARN(ao->log, "device is not alive\n");
    err = ca_lock_device(p->device, &p->hog_owner);
    CHECK_CA_WARN("failed to set hogmode");
    err = ca_disable_mixing(ao, p->device, &p->mixing_changed);
    CHECK_CA_WARN("failed to disable mixing");

    if (setup_stream(ao, format, original_format))
        return 1;
    err = enable_property_listener(ao, false);
    CHECK_CA_WARN("can't remove format change listener");
    restore_device(ao);
    return -2;
}

void uninit(ao *ao)
{
    priv *p = P(ao);
    OSStatus err = enable_property_listener(ao, false);
    CHECK_CA_WARN("can't remove device listener, this may cause a crash");
    err = AudioDeviceStop(p->device, p->io_proc);
    CHECK_CA_WARN("failed to stop audio device");
    err = AudioDeviceDestroyIOProcID(p->device, p->io_proc);
    CHECK_CA_WARN("failed to remove device render callback");
    restore_device(ao);
}

void reset(ao *ao)
{
    priv *p = P(ao);
    OSStatus err = AudioDeviceStop(p->device, p->io_proc);
    CHECK_CA_WARN("can't stop audio device");
}

void start(ao *ao)
{
    priv *p = P(ao);
    OSStatus err = AudioDeviceStart(p->device, p->io_proc);
    CHECK_CA_WARN("can't start audio device");
}

#define OPT_BASE_STRUCT priv
const m_option options[] = {
    {.name = "spdif-hack", .type = &m_option_type_bool, .offset = (int)offsetof(priv, spdif_hack)},
    {},
};

// The storage starts the record from these bytes: the sync pair's static
// initialisers, everything else zero.
const priv defaults = {};

} // namespace

const struct ao_driver audio_out_coreaudio_exclusive = {
    .name = "coreaudio_exclusive",
    .description = "CoreAudio Exclusive Mode",
    .init = init,
    .uninit = uninit,
    .reset = reset,
    .start = start,
    .list_devices = ca_get_device_list,
    .priv_size = sizeof(priv),
    .priv_defaults = &defaults,
    .options = options,
    .options_prefix = "coreaudio",
};
