// CoreAudio property access, strings, device selection, the device list and
// latency arithmetic shared by the CoreAudio-family outputs.
#include <string.h>

#include "audio/out/ao_coreaudio_utils.h"
#include "common/common.h"
#include "common/msg.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

AudioObjectPropertyAddress address(AudioObjectPropertyScope scope, AudioObjectPropertySelector selector)
{
    return AudioObjectPropertyAddress{selector, scope, kAudioObjectPropertyElementMain};
}

} // namespace

char *ca_fourcc_str(char *buf, size_t buf_size, uint32_t code)
{
    return qv_tag_str_buf(buf, buf_size, __builtin_bswap32(code));
}

bool check_ca_st(struct ao *ao, int level, OSStatus code, const char *message)
{
    if (code == noErr)
        return true;
    if (ao) {
        char tag[32];
        qv_msg(ao->log, level, "%s (%s/%d)\n", message, ca_fourcc_str(tag, sizeof(tag), (uint32_t)code),
               (int)code);
    }
    return false;
}

OSStatus ca_get(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                uint32_t size, void *data)
{
    AudioObjectPropertyAddress p_addr = address(scope, selector);
    UInt32 got = size;
    return AudioObjectGetPropertyData(id, &p_addr, 0, nullptr, &got, data);
}

OSStatus ca_set(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                uint32_t size, void *data)
{
    AudioObjectPropertyAddress p_addr = address(scope, selector);
    return AudioObjectSetPropertyData(id, &p_addr, 0, nullptr, size, data);
}

OSStatus ca_get_ary(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                    uint32_t element_size, void **data, size_t *count)
{
    AudioObjectPropertyAddress p_addr = address(scope, selector);
    UInt32 size;
    OSStatus err = AudioObjectGetPropertyDataSize(id, &p_addr, 0, nullptr, &size);
    if (!check_ca_st(nullptr, QV_MSGL_ERR, err, "unused"))
        return err;
    *data = ta_zalloc_size(nullptr, size ? size : 1);
    err = AudioObjectGetPropertyData(id, &p_addr, 0, nullptr, &size, *data);
    if (err != noErr) {
        ta_free(*data);
        *data = nullptr;
        return err;
    }
    *count = element_size ? size / element_size : 0;
    return noErr;
}

OSStatus ca_get_str(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                    char **data)
{
    CFStringRef string = nullptr;
    OSStatus err = ca_get(id, scope, selector, sizeof(CFStringRef), &string);
    if (err != noErr)
        return err;
    *data = cfstr_get_cstr(string);
    if (string)
        CFRelease(string);
    return noErr;
}

OSStatus ca_settable(AudioObjectID id, AudioObjectPropertyScope, AudioObjectPropertySelector selector,
                     Boolean *settable)
{
    AudioObjectPropertyAddress p_addr = address(kAudioObjectPropertyScopeGlobal, selector);
    return AudioObjectIsPropertySettable(id, &p_addr, settable);
}

CFStringRef cfstr_from_cstr(const char *str)
{
    return CFStringCreateWithCString(kCFAllocatorDefault, str, kCFStringEncodingUTF8);
}

char *cfstr_get_cstr(CFStringRef cfstr)
{
    if (!cfstr)
        return nullptr;
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(cfstr), kCFStringEncodingUTF8) + 1;
    char *buffer = (char *)ta_zalloc_size(nullptr, (size_t)size);
    CFStringGetCString(cfstr, buffer, size, kCFStringEncodingUTF8);
    return buffer;
}

OSStatus ca_select_device(struct ao *ao, char *name, AudioDeviceID *device)
{
    OSStatus err = noErr;
    *device = kAudioObjectUnknown;
    if (name && name[0]) {
        CFStringRef uid = cfstr_from_cstr(name);
        AudioValueTranslation v = {&uid, sizeof(CFStringRef), device, sizeof(AudioDeviceID)};
        AudioObjectPropertyAddress p_addr = address(kAudioObjectPropertyScopeGlobal, kAudioHardwarePropertyDeviceForUID);
        UInt32 size = sizeof(AudioValueTranslation);
        err = AudioObjectGetPropertyData(kAudioObjectSystemObject, &p_addr, 0, nullptr, &size, &v);
        CFRelease(uid);
        if (!CHECK_CA_ERROR("unable to query for device UID"))
            return err;
        uint32_t is_alive = 1;
        err = ca_get(*device, kAudioObjectPropertyScopeGlobal, kAudioDevicePropertyDeviceIsAlive, sizeof(is_alive),
                     &is_alive);
        if (!CHECK_CA_ERROR("could not check whether device is alive (invalid device?)"))
            return err;
        if (!is_alive)
            QV_WARN(ao->log, "device is not alive!\n");
    } else {
        err = ca_get(kAudioObjectSystemObject, kAudioObjectPropertyScopeGlobal,
                     kAudioHardwarePropertyDefaultOutputDevice, sizeof(*device), device);
        if (!CHECK_CA_ERROR("could not get default audio device"))
            return err;
    }
    if (qv_msg_test(ao->log, QV_MSGL_V)) {
        char *desc = nullptr;
        if (ca_get_str(*device, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyName, &desc) == noErr) {
            QV_VERBOSE(ao->log, "selected audio output device: %s (%u)\n", desc, (unsigned)*device);
            ta_free(desc);
        }
    }
    return noErr;
}

void ca_get_device_list(struct ao *ao, struct ao_device_list *list)
{
    AudioDeviceID *devs = nullptr;
    size_t n_devs = 0;
    OSStatus err = ca_get_ary(kAudioObjectSystemObject, kAudioObjectPropertyScopeGlobal,
                              kAudioHardwarePropertyDevices, sizeof(AudioDeviceID), (void **)&devs, &n_devs);
    CHECK_CA_ERROR("Failed to get list of output devices.");
    if (err != noErr)
        return;
    for (size_t i = 0; i < n_devs; i++) {
        void *config = nullptr;
        size_t n_buffers = 0;
        err = ca_get_ary(devs[i], kAudioObjectPropertyScopeOutput, kAudioDevicePropertyStreamConfiguration,
                         24, &config, &n_buffers);
        bool has_output = err == noErr && n_buffers > 0 && ((AudioBufferList *)config)->mNumberBuffers > 0;
        ta_free(config);
        if (!has_output)
            continue;
        char *uid = nullptr;
        err = ca_get_str(devs[i], kAudioObjectPropertyScopeGlobal, kAudioDevicePropertyDeviceUID, &uid);
        if (err != noErr || !uid) {
            QV_VERBOSE(ao->log, "skipping device %d, which has no UID\n", (int)devs[i]);
            ta_free(uid);
            continue;
        }
        char *name = nullptr;
        err = ca_get_str(devs[i], kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyName, &name);
        ao_device_desc desc = {.name = uid, .desc = err == noErr && name ? name : "Unknown"};
        ao_device_list_add(list, ao, &desc);
        ta_free(name);
        ta_free(uid);
    }
    ta_free(devs);
}

int64_t ca_frames_to_ns(struct ao *ao, uint32_t frames)
{
    return (int64_t)(frames / (double)ao->samplerate * 1e9);
}

int64_t ca_get_latency(const AudioTimeStamp *ts)
{
    uint64_t out = AudioConvertHostTimeToNanos(ts->mHostTime);
    uint64_t now = AudioConvertHostTimeToNanos(AudioGetCurrentHostTime());
    if (now > out)
        return 0;
    return (int64_t)(out - now);
}

int64_t ca_render_end_ns(struct ao *ao, const AudioTimeStamp *ts, int64_t latency_ns, uint32_t frames)
{
    // Host time counts the clock of qv_time_ns, so one clock read gives both
    // now and the stamp's distance to it.
    int64_t now = qv_time_ns();
    int64_t stamp = qv_time_ns_from_raw_time(qv_raw_time_ns_from_mach(ts->mHostTime));
    return QV_MAX(now, stamp) + latency_ns + ca_frames_to_ns(ao, frames);
}

int64_t ca_get_device_latency_ns(struct ao *ao, AudioDeviceID device)
{
    const AudioObjectPropertySelector selectors[] = {
        kAudioDevicePropertyLatency, kAudioDevicePropertyBufferFrameSize, kAudioDevicePropertySafetyOffset};
    uint32_t latency_frames = 0;
    for (AudioObjectPropertySelector selector : selectors) {
        uint32_t temp;
        OSStatus err = ca_get(device, kAudioObjectPropertyScopeOutput, selector, sizeof(temp), &temp);
        CHECK_CA_WARN("cannot get device latency");
        if (err == noErr) {
            latency_frames += temp;
            char tag[32];
            QV_VERBOSE(ao->log, "Latency property %s: %d frames\n", ca_fourcc_str(tag, sizeof(tag), selector), (int)temp);
        }
    }
    double sample_rate = ao->samplerate;
    OSStatus err = ca_get(device, kAudioObjectPropertyScopeOutput, kAudioDevicePropertyNominalSampleRate,
                          sizeof(sample_rate), &sample_rate);
    CHECK_CA_WARN("cannot get device sample rate, falling back to AO sample rate!");
    if (err == noErr)
        QV_VERBOSE(ao->log, "Device sample rate: %f\n", sample_rate);
    else
        sample_rate = ao->samplerate;
    return (int64_t)(latency_frames / sample_rate * 1e9);
}
