#include "audio/out/ao_coreaudio_device.h"

#include <unistd.h>

#include "common/msg.h"
#include "ta/ta.h"

OSStatus ca_lock_device(AudioDeviceID device, pid_t *pid)
{
    *pid = getpid();
    OSStatus err = ca_set(device, kAudioObjectPropertyScopeGlobal, kAudioDevicePropertyHogMode, sizeof(*pid), pid);
    if (err != noErr)
        *pid = -1;
    return err;
}

OSStatus ca_unlock_device(AudioDeviceID device, pid_t *pid)
{
    if (*pid != getpid())
        return noErr;
    *pid = -1;
    return ca_set(device, kAudioObjectPropertyScopeGlobal, kAudioDevicePropertyHogMode, sizeof(*pid), pid);
}

OSStatus ca_change_mixing(struct ao *ao, AudioDeviceID device, uint32_t val, bool *changed)
{
    *changed = false;
    AudioObjectPropertyAddress p_addr = {kAudioDevicePropertySupportsMixing, kAudioObjectPropertyScopeGlobal,
                                         kAudioObjectPropertyElementMain};
    if (!AudioObjectHasProperty(device, &p_addr))
        return noErr;
    Boolean writeable = 0;
    OSStatus err = ca_settable(device, kAudioObjectPropertyScopeGlobal, kAudioDevicePropertySupportsMixing, &writeable);
    if (!CHECK_CA_WARN("can't tell if mixing property is settable"))
        return err;
    if (!writeable)
        return noErr;
    err = ca_set(device, kAudioObjectPropertyScopeGlobal, kAudioDevicePropertySupportsMixing, sizeof(uint32_t), &val);
    if (err == noErr)
        *changed = true;
    return err;
}

OSStatus ca_disable_mixing(struct ao *ao, AudioDeviceID device, bool *changed)
{
    return ca_change_mixing(ao, device, 0, changed);
}

OSStatus ca_enable_mixing(struct ao *ao, AudioDeviceID device, bool changed)
{
    if (!changed)
        return noErr;
    bool dont_care = false;
    return ca_change_mixing(ao, device, 1, &dont_care);
}

bool ca_stream_supports_compressed(struct ao *ao, AudioStreamID stream)
{
    AudioStreamRangedDescription *formats = nullptr;
    size_t n_formats = 0;
    OSStatus err = ca_get_ary(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyAvailablePhysicalFormats,
                              sizeof(AudioStreamRangedDescription), (void **)&formats, &n_formats);
    if (!CHECK_CA_ERROR("Could not get number of stream formats."))
        return false;
    bool supported = false;
    for (size_t i = 0; i < n_formats; i++) {
        AudioStreamBasicDescription asbd = formats[i].mFormat;
        ca_print_asbd(ao, "- ", &asbd);
        if (ca_formatid_is_compressed(asbd.mFormatID)) {
            supported = true;
            break;
        }
    }
    ta_free(formats);
    return supported;
}
