// Audio units and audio format services. Two kinds of unit exist: an audio
// engine's input node unit (choosing the device it records from) and the
// output units found as components: 'ahal' (HAL output, on a chosen device)
// and 'def ' (default output, following the system's default device). An
// output unit is an IO client of its device: each device cycle it asks its
// render callback for the device's buffer size in the unit's input format,
// converts that to the device's format (channels, sample type, rate) and
// applies its volume. AudioFormat's layout services know the channel layout
// tags listed in AudioFormatGetProperty below.
#pragma once
#include <CoreAudio/AudioHardware.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueAudioComponentInstance* AudioUnit;
typedef AudioUnit AudioComponentInstance;
typedef struct OpaqueAudioComponent* AudioComponent;
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AudioUnitRenderActionFlags;

typedef struct AudioComponentDescription {
  OSType componentType;
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
} AudioComponentDescription;

typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                                     AudioBufferList* ioData);

typedef struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
} AURenderCallbackStruct;

enum {
  kAudioUnitType_Output = AUDIO_FOURCC('a', 'u', 'o', 'u'),
  kAudioUnitSubType_HALOutput = AUDIO_FOURCC('a', 'h', 'a', 'l'),
  kAudioUnitSubType_DefaultOutput = AUDIO_FOURCC('d', 'e', 'f', ' '),
  kAudioUnitManufacturer_Apple = AUDIO_FOURCC('a', 'p', 'p', 'l'),
};

enum {
  kAudioUnitScope_Global = 0,
  kAudioUnitScope_Input = 1,
  kAudioUnitScope_Output = 2,
};

enum {
  kAudioUnitProperty_StreamFormat = 8,
  kAudioUnitProperty_Latency = 12,
  kAudioUnitProperty_SetRenderCallback = 23,
  kAudioOutputUnitProperty_CurrentDevice = 2000,
  kAudioUnitProperty_AudioChannelLayout = 19,
  kAudioOutputUnitProperty_ChannelLayout = 2002,
};

enum {
  kHALOutputParam_Volume = 14,
};

enum {
  kAudio_ParamError = -50,
  kAudioUnitErr_InvalidProperty = -10879,
  kAudioUnitErr_InvalidParameter = -10878,
  kAudioUnitErr_InvalidElement = -10877,
  kAudioUnitErr_FormatNotSupported = -10868,
  kAudioUnitErr_Uninitialized = -10867,
  kAudioUnitErr_InvalidScope = -10866,
  kAudioUnitErr_InvalidPropertyValue = -10851,
  kAudioUnitErr_CannotDoInCurrentContext = -10863,
};

QRB_AUDIO_EXPORT AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                                      const AudioComponentDescription* inDesc);
QRB_AUDIO_EXPORT OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance);
QRB_AUDIO_EXPORT OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
QRB_AUDIO_EXPORT OSStatus AudioUnitInitialize(AudioUnit unit);
QRB_AUDIO_EXPORT OSStatus AudioUnitUninitialize(AudioUnit unit);
QRB_AUDIO_EXPORT OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                               AudioUnitElement element, const void* data, UInt32 dataSize);
QRB_AUDIO_EXPORT OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                               AudioUnitElement element, void* outData, UInt32* ioDataSize);
QRB_AUDIO_EXPORT OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                                AudioUnitElement element, AudioUnitParameterValue* outValue);
QRB_AUDIO_EXPORT OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                                AudioUnitElement element, AudioUnitParameterValue value,
                                                UInt32 bufferOffsetInFrames);
QRB_AUDIO_EXPORT OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
QRB_AUDIO_EXPORT OSStatus AudioOutputUnitStart(AudioUnit unit);
QRB_AUDIO_EXPORT OSStatus AudioOutputUnitStop(AudioUnit unit);

typedef UInt32 AudioFormatPropertyID;
enum {
  kAudioFormatProperty_ChannelLayoutForTag = AUDIO_FOURCC('c', 'm', 'p', 'l'),
  kAudioFormatProperty_ChannelLayoutForBitmap = AUDIO_FOURCC('c', 'm', 'p', 'b'),
};
enum {
  kAudioFormatUnsupportedPropertyError = AUDIO_FOURCC('p', 'r', 'o', 'p'),
  kAudioFormatBadSpecifierSizeError = AUDIO_FOURCC('!', 's', 'p', 'c'),
  kAudioFormatUnknownFormatError = AUDIO_FOURCC('!', 'f', 'm', 't'),
};

// 'cmpl' (specifier: a UInt32 tag) and 'cmpb' (specifier: a UInt32 bitmap)
// answer a layout with channel descriptions. Known tags: mono (100), stereo
// (101), stereo headphones (102), quadraphonic (108), pentagonal (109),
// hexagonal (110), octagonal (111), MPEG 5.0 A-D (117-120), MPEG 5.1 A-D
// (121-124), MPEG 6.1 A (125), MPEG 7.1 A-C (126-128), AudioUnit 6.0 (139),
// AudioUnit 7.0 (140), AudioUnit 7.0 front (148), AAC 6.0 (141) and AAC 6.1
// (142). Other tags are kAudioFormatUnknownFormatError.
QRB_AUDIO_EXPORT OSStatus AudioFormatGetPropertyInfo(AudioFormatPropertyID property, UInt32 specifierSize,
                                                     const void* specifier, UInt32* outPropertyDataSize);
QRB_AUDIO_EXPORT OSStatus AudioFormatGetProperty(AudioFormatPropertyID property, UInt32 specifierSize,
                                                 const void* specifier, UInt32* ioPropertyDataSize,
                                                 void* outPropertyData);

#ifdef __cplusplus
}
#endif
