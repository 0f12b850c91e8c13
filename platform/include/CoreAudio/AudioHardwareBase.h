// The audio server's object model shared by clients and drivers: object ids,
// property addresses, class ids, property selectors and status codes.
#pragma once
#include <CoreAudio/CoreAudioTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UInt32 AudioObjectID;
typedef AudioObjectID AudioDeviceID;
typedef AudioObjectID AudioStreamID;
typedef UInt32 AudioClassID;
typedef UInt32 AudioObjectPropertySelector;
typedef UInt32 AudioObjectPropertyScope;
typedef UInt32 AudioObjectPropertyElement;

typedef struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector;
  AudioObjectPropertyScope mScope;
  AudioObjectPropertyElement mElement;
} AudioObjectPropertyAddress;

typedef struct AudioStreamRangedDescription {
  AudioStreamBasicDescription mFormat;
  AudioValueRange mSampleRateRange;
} AudioStreamRangedDescription;

enum {
  kAudioObjectUnknown = 0,
};

// Status codes.
enum {
  kAudioHardwareNoError = 0,
  kAudioHardwareNotRunningError = AUDIO_FOURCC('s', 't', 'o', 'p'),
  kAudioHardwareUnspecifiedError = AUDIO_FOURCC('w', 'h', 'a', 't'),
  kAudioHardwareUnknownPropertyError = AUDIO_FOURCC('w', 'h', 'o', '?'),
  kAudioHardwareBadPropertySizeError = AUDIO_FOURCC('!', 's', 'i', 'z'),
  kAudioHardwareIllegalOperationError = AUDIO_FOURCC('n', 'o', 'p', 'e'),
  kAudioHardwareBadObjectError = AUDIO_FOURCC('!', 'o', 'b', 'j'),
  kAudioHardwareBadDeviceError = AUDIO_FOURCC('!', 'd', 'e', 'v'),
  kAudioHardwareBadStreamError = AUDIO_FOURCC('!', 's', 't', 'r'),
  kAudioDeviceUnsupportedFormatError = AUDIO_FOURCC('!', 'd', 'a', 't'),
  kAudioDevicePermissionsError = AUDIO_FOURCC('!', 'h', 'o', 'g'),
  kAudioHardwareUnsupportedOperationError = AUDIO_FOURCC('u', 'n', 'o', 'p'),
};

// Scopes and elements.
enum {
  kAudioObjectPropertyScopeGlobal = AUDIO_FOURCC('g', 'l', 'o', 'b'),
  kAudioObjectPropertyScopeInput = AUDIO_FOURCC('i', 'n', 'p', 't'),
  kAudioObjectPropertyScopeOutput = AUDIO_FOURCC('o', 'u', 't', 'p'),
  kAudioObjectPropertyScopePlayThrough = AUDIO_FOURCC('p', 't', 'r', 'u'),
  kAudioObjectPropertyElementMain = 0,
  kAudioObjectPropertyElementWildcard = 0xFFFFFFFFu,
};

// Classes.
enum {
  kAudioObjectClassID = AUDIO_FOURCC('a', 'o', 'b', 'j'),
  kAudioPlugInClassID = AUDIO_FOURCC('a', 'p', 'l', 'g'),
  kAudioDeviceClassID = AUDIO_FOURCC('a', 'd', 'e', 'v'),
  kAudioStreamClassID = AUDIO_FOURCC('a', 's', 't', 'r'),
};

// Properties of every object.
enum {
  kAudioObjectPropertyBaseClass = AUDIO_FOURCC('b', 'c', 'l', 's'),
  kAudioObjectPropertyClass = AUDIO_FOURCC('c', 'l', 'a', 's'),
  kAudioObjectPropertyOwner = AUDIO_FOURCC('s', 't', 'd', 'v'),
  kAudioObjectPropertyName = AUDIO_FOURCC('l', 'n', 'a', 'm'),
  kAudioObjectPropertyManufacturer = AUDIO_FOURCC('l', 'm', 'a', 'k'),
  kAudioObjectPropertyOwnedObjects = AUDIO_FOURCC('o', 'w', 'n', 'd'),
  kAudioObjectPropertyControlList = AUDIO_FOURCC('c', 't', 'r', 'l'),
};

// Properties of plug-ins.
enum {
  kAudioPlugInPropertyBundleID = AUDIO_FOURCC('p', 'i', 'i', 'd'),
  kAudioPlugInPropertyDeviceList = AUDIO_FOURCC('d', 'e', 'v', '#'),
  kAudioPlugInPropertyTranslateUIDToDevice = AUDIO_FOURCC('u', 'i', 'd', 'd'),
  kAudioPlugInPropertyBoxList = AUDIO_FOURCC('b', 'o', 'x', '#'),
  kAudioPlugInPropertyClockDeviceList = AUDIO_FOURCC('c', 'l', 'k', '#'),
};

// Properties of devices.
enum {
  kAudioDevicePropertyDeviceUID = AUDIO_FOURCC('u', 'i', 'd', ' '),
  kAudioDevicePropertyModelUID = AUDIO_FOURCC('m', 'u', 'i', 'd'),
  kAudioDevicePropertyTransportType = AUDIO_FOURCC('t', 'r', 'a', 'n'),
  kAudioDevicePropertyRelatedDevices = AUDIO_FOURCC('a', 'k', 'i', 'n'),
  kAudioDevicePropertyClockDomain = AUDIO_FOURCC('c', 'l', 'k', 'd'),
  kAudioDevicePropertyDeviceIsAlive = AUDIO_FOURCC('l', 'i', 'v', 'n'),
  kAudioDevicePropertyDeviceIsRunning = AUDIO_FOURCC('g', 'o', 'i', 'n'),
  kAudioDevicePropertyDeviceCanBeDefaultDevice = AUDIO_FOURCC('d', 'f', 'l', 't'),
  kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = AUDIO_FOURCC('s', 'f', 'l', 't'),
  kAudioDevicePropertyLatency = AUDIO_FOURCC('l', 't', 'n', 'c'),
  kAudioDevicePropertyStreams = AUDIO_FOURCC('s', 't', 'm', '#'),
  kAudioDevicePropertySafetyOffset = AUDIO_FOURCC('s', 'a', 'f', 't'),
  kAudioDevicePropertyNominalSampleRate = AUDIO_FOURCC('n', 's', 'r', 't'),
  kAudioDevicePropertyAvailableNominalSampleRates = AUDIO_FOURCC('n', 's', 'r', '#'),
  kAudioDevicePropertyIsHidden = AUDIO_FOURCC('h', 'i', 'd', 'n'),
  kAudioDevicePropertyPreferredChannelsForStereo = AUDIO_FOURCC('d', 'c', 'h', '2'),
  kAudioDevicePropertyPreferredChannelLayout = AUDIO_FOURCC('s', 'r', 'n', 'd'),
  kAudioDevicePropertyZeroTimeStampPeriod = AUDIO_FOURCC('r', 'i', 'n', 'g'),
};

// Device transport types.
enum {
  kAudioDeviceTransportTypeUnknown = 0,
  kAudioDeviceTransportTypeVirtual = AUDIO_FOURCC('v', 'i', 'r', 't'),
  kAudioDeviceTransportTypeBuiltIn = AUDIO_FOURCC('b', 'l', 't', 'n'),
  kAudioDeviceTransportTypeUSB = AUDIO_FOURCC('u', 's', 'b', ' '),
  kAudioDeviceTransportTypeHDMI = AUDIO_FOURCC('h', 'd', 'm', 'i'),
  kAudioDeviceTransportTypeDisplayPort = AUDIO_FOURCC('d', 'p', 'r', 't'),
};

// Properties of streams.
enum {
  kAudioStreamPropertyIsActive = AUDIO_FOURCC('s', 'a', 'c', 't'),
  kAudioStreamPropertyDirection = AUDIO_FOURCC('s', 'd', 'i', 'r'),
  kAudioStreamPropertyTerminalType = AUDIO_FOURCC('t', 'e', 'r', 'm'),
  kAudioStreamPropertyStartingChannel = AUDIO_FOURCC('s', 'c', 'h', 'n'),
  kAudioStreamPropertyLatency = AUDIO_FOURCC('l', 't', 'n', 'c'),
  kAudioStreamPropertyVirtualFormat = AUDIO_FOURCC('s', 'f', 'm', 't'),
  kAudioStreamPropertyAvailableVirtualFormats = AUDIO_FOURCC('s', 'f', 'm', 'a'),
  kAudioStreamPropertyPhysicalFormat = AUDIO_FOURCC('p', 'f', 't', ' '),
  kAudioStreamPropertyAvailablePhysicalFormats = AUDIO_FOURCC('p', 'f', 't', 'a'),
};

// Stream terminal types.
enum {
  kAudioStreamTerminalTypeUnknown = 0,
  kAudioStreamTerminalTypeLine = AUDIO_FOURCC('l', 'i', 'n', 'e'),
  kAudioStreamTerminalTypeMicrophone = AUDIO_FOURCC('m', 'i', 'c', 'r'),
};

#ifdef __cplusplus
}
#endif
