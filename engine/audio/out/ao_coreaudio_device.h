// Hog mode, mixing and compressed-format support of a CoreAudio device, as
// the exclusive output uses them.
#pragma once

#include <sys/types.h>

#include "audio/out/ao_coreaudio_utils.h"

OSStatus ca_lock_device(AudioDeviceID device, pid_t *pid);
OSStatus ca_unlock_device(AudioDeviceID device, pid_t *pid);
OSStatus ca_change_mixing(struct ao *ao, AudioDeviceID device, uint32_t val, bool *changed);
OSStatus ca_disable_mixing(struct ao *ao, AudioDeviceID device, bool *changed);
OSStatus ca_enable_mixing(struct ao *ao, AudioDeviceID device, bool changed);
bool ca_stream_supports_compressed(struct ao *ao, AudioStreamID stream);
