// The audio server's client interface: the system object and its devices,
// process objects and taps, properties with listeners, aggregate devices and
// IO procedures. Listeners run on the server's notification thread; IO
// procedures on the device's own real-time IO thread.
#pragma once
#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QRB_AUDIO_EXPORT __attribute__((visibility("default")))

enum {
  kAudioObjectSystemObject = 1,
};

enum {
  kAudioSystemObjectClassID = AUDIO_FOURCC('a', 's', 'y', 's'),
  kAudioAggregateDeviceClassID = AUDIO_FOURCC('a', 'a', 'g', 'g'),
  kAudioProcessClassID = AUDIO_FOURCC('c', 'l', 'n', 't'),
  kAudioTapClassID = AUDIO_FOURCC('t', 'c', 'l', 's'),
};

// Properties of the system object.
enum {
  kAudioHardwarePropertyDevices = AUDIO_FOURCC('d', 'e', 'v', '#'),
  kAudioHardwarePropertyDefaultInputDevice = AUDIO_FOURCC('d', 'I', 'n', ' '),
  kAudioHardwarePropertyDefaultOutputDevice = AUDIO_FOURCC('d', 'O', 'u', 't'),
  kAudioHardwarePropertyTranslateUIDToDevice = AUDIO_FOURCC('u', 'i', 'd', 'd'),
  // An AudioValueTranslation from a UID (CFString) to a device id; an unknown
  // UID gives kAudioObjectUnknown without an error.
  kAudioHardwarePropertyDeviceForUID = AUDIO_FOURCC('d', 'u', 'i', 'd'),
  kAudioHardwarePropertyProcessObjectList = AUDIO_FOURCC('p', 'r', 's', '#'),
  kAudioHardwarePropertyTranslatePIDToProcessObject = AUDIO_FOURCC('i', 'd', '2', 'p'),
  kAudioHardwarePropertyTapList = AUDIO_FOURCC('t', 'p', 's', '#'),
  kAudioHardwarePropertyTranslateUIDToTap = AUDIO_FOURCC('u', 'i', 'd', 't'),
};

// Properties of devices, besides those of AudioHardwareBase.h.
enum {
  kAudioDevicePropertyStreamConfiguration = AUDIO_FOURCC('s', 'l', 'a', 'y'),
  // pid_t of the process that has the device to itself, -1 for none; set
  // the own pid to take it and -1 to hand it back.
  kAudioDevicePropertyHogMode = AUDIO_FOURCC('o', 'i', 'n', 'k'),
  kAudioDevicePropertySupportsMixing = AUDIO_FOURCC('m', 'i', 'x', '?'),
  kAudioDevicePropertyDeviceHasChanged = AUDIO_FOURCC('d', 'i', 'f', 'f'),
  kAudioDevicePropertyBufferFrameSize = AUDIO_FOURCC('f', 's', 'i', 'z'),
  kAudioDevicePropertyStreamFormat = AUDIO_FOURCC('s', 'f', 'm', 't'),
  kAudioAggregateDevicePropertyTapList = AUDIO_FOURCC('t', 'a', 'p', '#'),
  kAudioAggregateDevicePropertyComposition = AUDIO_FOURCC('a', 'c', 'o', 'm'),
};

// Properties of process objects.
enum {
  kAudioProcessPropertyPID = AUDIO_FOURCC('p', 'p', 'i', 'd'),
  kAudioProcessPropertyBundleID = AUDIO_FOURCC('p', 'b', 'i', 'd'),
  kAudioProcessPropertyDevices = AUDIO_FOURCC('p', 'd', 'v', '#'),
  kAudioProcessPropertyIsRunning = AUDIO_FOURCC('p', 'i', 'r', '?'),
  kAudioProcessPropertyIsRunningInput = AUDIO_FOURCC('p', 'i', 'r', 'i'),
  kAudioProcessPropertyIsRunningOutput = AUDIO_FOURCC('p', 'i', 'r', 'o'),
};

// Properties of taps.
enum {
  kAudioTapPropertyUID = AUDIO_FOURCC('t', 'u', 'i', 'd'),
  kAudioTapPropertyDescription = AUDIO_FOURCC('t', 'd', 's', 'c'),
  kAudioTapPropertyFormat = AUDIO_FOURCC('t', 'm', 'f', 't'),
};

// Keys of an aggregate device's description dictionary.
#define kAudioAggregateDeviceNameKey "name"
#define kAudioAggregateDeviceUIDKey "uid"
#define kAudioAggregateDeviceIsPrivateKey "private"
#define kAudioAggregateDeviceTapListKey "taps"
#define kAudioSubTapUIDKey "uid"
#define kAudioSubTapDriftCompensationKey "drift"

typedef struct AudioValueTranslation {
  void* mInputData;
  UInt32 mInputDataSize;
  void* mOutputData;
  UInt32 mOutputDataSize;
} AudioValueTranslation;

typedef OSStatus (*AudioObjectPropertyListenerProc)(AudioObjectID object, UInt32 numberAddresses,
                                                   const AudioObjectPropertyAddress* addresses, void* clientData);

typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID device, const AudioTimeStamp* now,
                                      const AudioBufferList* inputData, const AudioTimeStamp* inputTime,
                                      AudioBufferList* outputData, const AudioTimeStamp* outputTime,
                                      void* clientData);
typedef AudioDeviceIOProc AudioDeviceIOProcID;

QRB_AUDIO_EXPORT Boolean AudioObjectHasProperty(AudioObjectID object, const AudioObjectPropertyAddress* address);
QRB_AUDIO_EXPORT OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object,
                                                         const AudioObjectPropertyAddress* address,
                                                         UInt32 qualifierSize, const void* qualifier,
                                                         UInt32* dataSize);
// Copies at most *ioDataSize bytes and sets *ioDataSize to what was copied.
// CFString and object properties hand out a reference the caller releases.
QRB_AUDIO_EXPORT OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                     UInt32 qualifierSize, const void* qualifier,
                                                     UInt32* ioDataSize, void* outData);
QRB_AUDIO_EXPORT OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                     UInt32 qualifierSize, const void* qualifier, UInt32 dataSize,
                                                     const void* data);
QRB_AUDIO_EXPORT OSStatus AudioObjectIsPropertySettable(AudioObjectID object,
                                                        const AudioObjectPropertyAddress* address,
                                                        Boolean* outIsSettable);
QRB_AUDIO_EXPORT OSStatus AudioObjectAddPropertyListener(AudioObjectID object,
                                                         const AudioObjectPropertyAddress* address,
                                                         AudioObjectPropertyListenerProc listener,
                                                         void* clientData);
// Once it returns, the listener is not running and will not be called again
// (unless it is called from the listener itself).
QRB_AUDIO_EXPORT OSStatus AudioObjectRemovePropertyListener(AudioObjectID object,
                                                            const AudioObjectPropertyAddress* address,
                                                            AudioObjectPropertyListenerProc listener,
                                                            void* clientData);

QRB_AUDIO_EXPORT OSStatus AudioHardwareCreateAggregateDevice(CFDictionaryRef description, AudioObjectID* outDevice);
QRB_AUDIO_EXPORT OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID device);

QRB_AUDIO_EXPORT OSStatus AudioDeviceCreateIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                                    AudioDeviceIOProcID* outProcID);
// Once it returns, the procedure is not running and will not be called again.
QRB_AUDIO_EXPORT OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID);
QRB_AUDIO_EXPORT OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID procID);
QRB_AUDIO_EXPORT OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID procID);

#ifdef __cplusplus
}
#endif
