// Audio units, as far as an audio engine's input node exposes one: choosing
// the device an output unit (the input node's unit) runs on.
#pragma once
#include <CoreAudio/AudioHardware.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueAudioComponentInstance* AudioUnit;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;

enum {
  kAudioUnitScope_Global = 0,
  kAudioUnitScope_Input = 1,
  kAudioUnitScope_Output = 2,
};

enum {
  kAudioOutputUnitProperty_CurrentDevice = 2000,
};

enum {
  kAudioUnitErr_InvalidProperty = -10879,
  kAudioUnitErr_InvalidPropertyValue = -10851,
};

QRB_AUDIO_EXPORT OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                               AudioUnitElement element, const void* data, UInt32 dataSize);

#ifdef __cplusplus
}
#endif
