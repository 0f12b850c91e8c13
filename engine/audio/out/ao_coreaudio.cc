// The "coreaudio" output: PCM through the system's HAL output unit, pulled
// by the unit's render callback on the real-time audio thread. It follows
// device changes, stops the unit after 7 seconds of idleness and hands
// compressed formats and exclusive mode to "coreaudio_exclusive".
#include <dispatch/dispatch.h>
#include <string.h>

#include <atomic>

#include "audio/format.h"
#include "audio/out/ao_coreaudio_chmap.h"
#include "audio/out/ao_coreaudio_utils.h"
#include "audio/out/internal.h"
#include "common/msg.h"
#include "options/m_option.h"
#include "osdep/timer.h"
#include "ta/ta.h"

#ifndef QOV_ENGINE_IDENTIFIER
#define QOV_ENGINE_IDENTIFIER "io.qov.duzoroz"
#endif

namespace {

constexpr int64_t idle_stop_delay_ns = 7000000000;

struct priv {
    coreaudio_format_sync sync = COREAUDIO_FORMAT_SYNC_INIT;  // must come first
    std::atomic<AudioDeviceID> device = {};  // also set by the hotplug listener
    // Set once the unit is fully set up, and cleared before it is disposed
    // of: the hotplug listener, which may run while `init` still builds the
    // unit, reads it to recompute the latency.
    std::atomic<AudioUnit> audio_unit = {};
    std::atomic<int64_t> latency_ns = {};  // also read by the render callback
    AudioStreamBasicDescription restore_asbd = {};
    AudioStreamID restore_asbd_stream = {};
    bool change_physical_format = {};
    dispatch_block_t *idle_stop_block = {};  // the pending idle stop, or null
    dispatch_queue_t idle_queue = {};
    int hotplug_registrations = {};
};

priv *P(ao *ao)
{
    return (priv *)ao->priv;
}

OSStatus render_cb_lpcm(void *ctx, AudioUnitRenderActionFlags *, const AudioTimeStamp *ts, UInt32, UInt32 frames,
                        AudioBufferList *buffer_list)
{
    ao *ao = (struct ao *)ctx;
    priv *p = P(ao);
    // Only the output's planes are read: no need to clear all the others.
    void *planes[QV_NUM_CHANNELS];
    int n = 0;
    for (; n < ao->num_planes && n < (int)buffer_list->mNumberBuffers; n++)
        planes[n] = buffer_list->mBuffers[n].mData;
    for (; n < ao->num_planes; n++)
        planes[n] = nullptr;
    int64_t end = ca_render_end_ns(ao, ts, p->latency_ns.load(std::memory_order_relaxed), frames);
    ao_read_data(ao, planes, (int)frames, end, nullptr, true, true);
    return noErr;
}

void reinit_latency(ao *ao, AudioUnit unit)
{
    priv *p = P(ao);
    Float64 audiounit_latency_sec = 0.0;
    UInt32 size = sizeof(audiounit_latency_sec);
    OSStatus err = AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                        &audiounit_latency_sec, &size);
    if (!CHECK_CA_ERROR("cannot get audio unit latency")) {
        p->latency_ns = 0;
        return;
    }
    int64_t unit_ns = (int64_t)(audiounit_latency_sec * 1e9);
    int64_t device_ns = ca_get_device_latency_ns(ao, p->device);
    QV_VERBOSE(ao->log, "audiounit latency [ns]: %lld\n", (long long)unit_ns);
    QV_VERBOSE(ao->log, "device latency [ns]: %lld\n", (long long)device_ns);
    p->latency_ns = unit_ns + device_ns;
}

// Device listeners: the system's device list and its default output device.
const AudioObjectPropertyAddress hotplug_addrs[] = {
    {kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
    {kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
};

OSStatus hotplug_cb(AudioObjectID, UInt32, const AudioObjectPropertyAddress *, void *ctx)
{
    ao *ao = (struct ao *)ctx;
    priv *p = P(ao);
    QV_VERBOSE(ao->log, "Handling potential hotplug event...\n");
    AudioDeviceID device;
    OSStatus err = ca_select_device(ao, ao->device, &device);
    if (CHECK_CA_ERROR("failed to select device"))
        p->device = device;
    if (AudioUnit unit = p->audio_unit.load())
        reinit_latency(ao, unit);
    ao_hotplug_event(ao);
    return noErr;
}

void log_listener_failure(ao *ao, OSStatus err, AudioObjectPropertySelector selector)
{
    char tag[32], status[32];
    QV_ERR(ao->log, "failed to set device listener %s (%s)", ca_fourcc_str(tag, sizeof(tag), selector),
           ca_fourcc_str(status, sizeof(status), (uint32_t)err));
}

bool register_hotplug_cb(ao *ao)
{
    priv *p = P(ao);
    if (p->hotplug_registrations++ > 0)
        return true;
    for (const AudioObjectPropertyAddress &addr : hotplug_addrs) {
        OSStatus err = AudioObjectAddPropertyListener(kAudioObjectSystemObject, &addr, hotplug_cb, ao);
        if (err != noErr) {
            log_listener_failure(ao, err, addr.mSelector);
            for (const AudioObjectPropertyAddress &added : hotplug_addrs) {
                if (&added == &addr)
                    break;
                AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &added, hotplug_cb, ao);
            }
            p->hotplug_registrations--;
            return false;
        }
    }
    return true;
}

void unregister_hotplug_cb(ao *ao)
{
    priv *p = P(ao);
    if (p->hotplug_registrations <= 0 || --p->hotplug_registrations > 0)
        return;
    for (const AudioObjectPropertyAddress &addr : hotplug_addrs) {
        OSStatus err = AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &addr, hotplug_cb, ao);
        if (err != noErr)
            log_listener_failure(ao, err, addr.mSelector);
    }
}

// Before opening: switch the first output stream that offers formats to the
// one closest to what the output plays.
void change_physical_format(ao *ao)
{
    priv *p = P(ao);
    AudioStreamBasicDescription wanted;
    ca_fill_asbd(ao, &wanted);
    AudioStreamID *streams = nullptr;
    size_t n_streams = 0;
    OSStatus err = ca_get_ary(p->device, kAudioObjectPropertyScopeOutput, kAudioDevicePropertyStreams,
                              sizeof(AudioStreamID), (void **)&streams, &n_streams);
    if (!CHECK_CA_ERROR("could not get number of streams"))
        return;
    QV_VERBOSE(ao->log, "Found %zd substream(s).\n", n_streams);
    for (size_t i = 0; i < n_streams; i++) {
        QV_VERBOSE(ao->log, "Looking at formats in substream %d...\n", (int)i);
        AudioStreamRangedDescription *formats;
        size_t n_formats;
        if (!ca_get_physical_formats(ao, QV_MSGL_WARN, streams[i], &formats, &n_formats))
            continue;
        uint32_t direction = 0;
        err = ca_get(streams[i], kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyDirection, sizeof(direction),
                     &direction);
        if (!CHECK_CA_ERROR("could not get stream direction") || direction != 0) {
            ta_free(formats);
            if (err != noErr)
                break;
            QV_VERBOSE(ao->log, "Not an output stream.\n");
            continue;
        }
        // Only an output stream's formats are listed and chosen from.
        AudioStreamBasicDescription best;
        ca_pick_physical_format(ao, formats, n_formats, &wanted, &best);
        ta_free(formats);
        if (!best.mFormatID)
            continue;
        p->restore_asbd_stream = streams[i];
        err = ca_get(streams[i], kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat,
                     sizeof(p->restore_asbd), &p->restore_asbd);
        CHECK_CA_WARN("could not get current physical stream format");
        if (ca_asbd_equals(&p->restore_asbd, &best)) {
            QV_VERBOSE(ao->log, "Requested format already set, not changing.\n");
            p->restore_asbd.mFormatID = 0;
        } else if (!ca_change_physical_format_sync(ao, streams[i], best)) {
            p->restore_asbd = AudioStreamBasicDescription{};
        }
        break;
    }
    ta_free(streams);
}

void restore_physical_format(ao *ao)
{
    priv *p = P(ao);
    if (!p->restore_asbd.mFormatID)
        return;
    OSStatus err = ca_set(p->restore_asbd_stream, kAudioObjectPropertyScopeGlobal,
                          kAudioStreamPropertyPhysicalFormat, sizeof(p->restore_asbd), &p->restore_asbd);
    CHECK_CA_WARN("could not restore physical stream format");
    p->restore_asbd.mFormatID = 0;
}

bool set_unit_properties(ao *ao, AudioUnit unit, AudioChannelLayout *layout, size_t layout_size)
{
    priv *p = P(ao);
    AudioStreamBasicDescription asbd;
    ca_fill_asbd(ao, &asbd);
    OSStatus err = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &asbd,
                                        sizeof(asbd));
    if (!CHECK_CA_ERROR("unable to set the input format on the audio unit"))
        return false;
    AudioDeviceID device = p->device;
    err = AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &device,
                               sizeof(device));
    if (!CHECK_CA_ERROR("can't link audio unit to selected device"))
        return false;
    err = AudioUnitSetProperty(unit, kAudioOutputUnitProperty_ChannelLayout, kAudioUnitScope_Global, 0, layout,
                               (UInt32)layout_size);
    if (!CHECK_CA_ERROR("unable to set the input channel layout on the audio unit"))
        return false;
    AURenderCallbackStruct render_cb = {render_cb_lpcm, ao};
    err = AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &render_cb,
                               sizeof(render_cb));
    return CHECK_CA_ERROR("unable to set render callback on audio unit");
}

// Creates, initialises and sets up the output unit; null on failure, with
// what was done undone.
AudioUnit new_audiounit(ao *ao, AudioChannelLayout *layout, size_t layout_size)
{
    AudioComponentDescription desc = {
        .componentType = kAudioUnitType_Output,
        .componentSubType = (ao->device && ao->device[0]) ? (OSType)kAudioUnitSubType_HALOutput
                                                          : (OSType)kAudioUnitSubType_DefaultOutput,
        .componentManufacturer = kAudioUnitManufacturer_Apple,
        .componentFlags = 0,
        .componentFlagsMask = 0,
    };
    AudioComponent comp = AudioComponentFindNext(nullptr, &desc);
    if (!comp) {
        QV_ERR(ao->log, "unable to find audio component\n");
        return nullptr;
    }
    AudioUnit unit = nullptr;
    OSStatus err = AudioComponentInstanceNew(comp, &unit);
    if (!CHECK_CA_ERROR("unable to open audio component"))
        return nullptr;
    err = AudioUnitInitialize(unit);
    if (!CHECK_CA_ERROR("unable to initialize audio unit")) {
        AudioComponentInstanceDispose(unit);
        return nullptr;
    }
    if (!set_unit_properties(ao, unit, layout, layout_size)) {
        AudioUnitUninitialize(unit);
        AudioComponentInstanceDispose(unit);
        return nullptr;
    }
    return unit;
}

bool init_audiounit(ao *ao, AudioChannelLayout *layout, size_t layout_size)
{
    priv *p = P(ao);
    AudioUnit unit = new_audiounit(ao, layout, layout_size);
    if (!unit)
        return false;
    p->audio_unit = unit;
    reinit_latency(ao, unit);
    ao->device_buffer_size = 2 * (int)((p->latency_ns.load() * (int64_t)ao->samplerate + 500000000) / 1000000000);
    return true;
}

int init(ao *ao)
{
    priv *p = P(ao);
    if (!af_fmt_is_pcm(ao->format) || (ao->init_flags & AO_INIT_EXCLUSIVE)) {
        QV_VERBOSE(ao->log, "redirecting to coreaudio_exclusive\n");
        ao->redirect_driver = (char *)"coreaudio_exclusive";
        return -2;
    }
    AudioDeviceID device;
    OSStatus err = ca_select_device(ao, ao->device, &device);
    if (!CHECK_CA_ERROR("failed to select device"))
        return -2;
    p->device = device;
    if (!register_hotplug_cb(ao))
        return -2;
    if (p->change_physical_format)
        change_physical_format(ao);
    size_t layout_size = 0;
    AudioChannelLayout *layout = nullptr;
    if (ca_init_chmap(ao, p->device)) {
        layout = ca_get_acl(ao, &layout_size);
        if (init_audiounit(ao, layout, layout_size)) {
            ta_free(layout);
            p->idle_queue = dispatch_queue_create(QOV_ENGINE_IDENTIFIER ".coreaudio_stop_during_idle",
                                                  DISPATCH_QUEUE_SERIAL);
            return 1;
        }
    }
    // The output is freed without uninit: undo what init did to the system.
    ta_free(layout);
    restore_physical_format(ao);
    unregister_hotplug_cb(ao);
    return -2;
}

void cancel_idle_stop(priv *p)
{
    if (!p->idle_stop_block)
        return;
    dispatch_block_cancel(*p->idle_stop_block);
    delete p->idle_stop_block;
    p->idle_stop_block = nullptr;
}

void reset(ao *ao)
{
    priv *p = P(ao);
    dispatch_sync(p->idle_queue, [ao, p] {
        OSStatus err = AudioUnitReset(p->audio_unit, kAudioUnitScope_Global, 0);
        CHECK_CA_WARN("can't reset audio unit");
        cancel_idle_stop(p);
        p->idle_stop_block = new dispatch_block_t(dispatch_block_create(0, [ao, p] {
            QV_VERBOSE(ao->log, "Stopping audio unit due to idle timeout\n");
            OSStatus err = AudioOutputUnitStop(p->audio_unit);
            CHECK_CA_WARN("can't stop audio unit");
        }));
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, idle_stop_delay_ns), p->idle_queue, *p->idle_stop_block);
    });
}

void start(ao *ao)
{
    priv *p = P(ao);
    dispatch_sync(p->idle_queue, [ao, p] {
        // The cancelled block stays allocated until the next reset or close.
        if (p->idle_stop_block)
            dispatch_block_cancel(*p->idle_stop_block);
        OSStatus err = AudioOutputUnitStart(p->audio_unit);
        CHECK_CA_WARN("can't start audio unit");
    });
}

void uninit(ao *ao)
{
    priv *p = P(ao);
    // First, so that no device change handler still uses the unit below.
    unregister_hotplug_cb(ao);
    dispatch_sync(p->idle_queue, [p] { cancel_idle_stop(p); });
    dispatch_release(p->idle_queue);
    p->idle_queue = nullptr;
    AudioUnit unit = p->audio_unit.exchange(nullptr);
    AudioOutputUnitStop(unit);
    AudioUnitUninitialize(unit);
    AudioComponentInstanceDispose(unit);
    restore_physical_format(ao);
}

int control(ao *ao, enum aocontrol cmd, void *arg)
{
    priv *p = P(ao);
    switch (cmd) {
    case AOCONTROL_GET_VOLUME: {
        AudioUnitParameterValue vol = 0;
        OSStatus err = AudioUnitGetParameter(p->audio_unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 0, &vol);
        if (!CHECK_CA_ERROR("could not get HAL output volume"))
            return CONTROL_ERROR;
        *(float *)arg = vol * 100.0f;
        return CONTROL_OK;
    }
    case AOCONTROL_SET_VOLUME: {
        OSStatus err = AudioUnitSetParameter(p->audio_unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 0,
                                             *(float *)arg / 100.0f, 0);
        if (!CHECK_CA_ERROR("could not set HAL output volume"))
            return CONTROL_ERROR;
        return CONTROL_OK;
    }
    default:
        return CONTROL_UNKNOWN;
    }
}

int hotplug_init(ao *ao)
{
    priv *p = P(ao);
    AudioDeviceID device;
    OSStatus err = ca_select_device(ao, ao->device, &device);
    if (!CHECK_CA_ERROR("failed to select device"))
        return -1;
    p->device = device;
    return register_hotplug_cb(ao) ? 0 : -1;
}

void hotplug_uninit(ao *ao)
{
    unregister_hotplug_cb(ao);
}

#define OPT_BASE_STRUCT priv
const m_option options[] = {
    {.name = "change-physical-format", .type = &m_option_type_bool,
     .offset = (int)offsetof(priv, change_physical_format)},
    {},
};

// The storage starts the record from these bytes: the sync pair's static
// initialisers, everything else zero.
const priv defaults = {};

} // namespace

const struct ao_driver audio_out_coreaudio = {
    .name = "coreaudio",
    .description = "CoreAudio AudioUnit",
    .init = init,
    .control = control,
    .uninit = uninit,
    .reset = reset,
    .start = start,
    .list_devices = ca_get_device_list,
    .hotplug_init = hotplug_init,
    .hotplug_uninit = hotplug_uninit,
    .priv_size = sizeof(priv),
    .priv_defaults = &defaults,
    .options = options,
    .options_prefix = "coreaudio",
};
