// The audio server's driver plug-in interface. The server makes a driver from
// the factory its bundle names for kAudioServerPlugInTypeUUID, asks it for
// kAudioServerPlugInDriverInterfaceUUID, initialises it with the host
// interface below and then calls the driver's table for properties and IO.
#pragma once
#include <CoreAudio/AudioHardwareBase.h>
#include <CoreFoundation/CFPlugIn.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// 443ABAB8-E7B3-491A-B985-BEB9187030DB
#define kAudioServerPlugInTypeUUID                                                             \
  CFUUIDGetConstantUUIDWithBytes(NULL, 0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A, 0xB9, \
                                 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB)

// EEA5773D-CC43-49F1-8E00-8F96E7D23B17
#define kAudioServerPlugInDriverInterfaceUUID                                                  \
  CFUUIDGetConstantUUIDWithBytes(NULL, 0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, \
                                 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17)

// The plug-in object itself always has this id.
enum {
  kAudioObjectPlugInObject = 1,
};

// The steps of one IO cycle, in the order the server runs them.
enum {
  kAudioServerPlugInIOOperationThread = AUDIO_FOURCC('t', 'h', 'r', 'd'),
  kAudioServerPlugInIOOperationCycle = AUDIO_FOURCC('c', 'y', 'c', 'l'),
  kAudioServerPlugInIOOperationReadInput = AUDIO_FOURCC('r', 'e', 'a', 'd'),
  kAudioServerPlugInIOOperationConvertInput = AUDIO_FOURCC('c', 'i', 'n', 'p'),
  kAudioServerPlugInIOOperationProcessInput = AUDIO_FOURCC('p', 'i', 'n', 'p'),
  kAudioServerPlugInIOOperationProcessOutput = AUDIO_FOURCC('p', 'o', 'u', 't'),
  kAudioServerPlugInIOOperationMixOutput = AUDIO_FOURCC('m', 'i', 'x', 'o'),
  kAudioServerPlugInIOOperationProcessMix = AUDIO_FOURCC('p', 'm', 'i', 'x'),
  kAudioServerPlugInIOOperationConvertMix = AUDIO_FOURCC('c', 'm', 'i', 'x'),
  kAudioServerPlugInIOOperationWriteMix = AUDIO_FOURCC('r', 'i', 't', 'e'),
};

// One client (a process using a device) as the server introduces it.
typedef struct AudioServerPlugInClientInfo {
  UInt32 mClientID;
  pid_t mProcessID;
  Boolean mIsNativeEndian;
  CFStringRef mBundleID;
} AudioServerPlugInClientInfo;

// The times of one IO cycle: input is read for mInputTime, the mix is written
// for mOutputTime, both in the device's sample time line.
typedef struct AudioServerPlugInIOCycleInfo {
  UInt64 mIOCycleCounter;
  UInt32 mNominalIOBufferFrameSize;
  AudioTimeStamp mInputTime;
  AudioTimeStamp mOutputTime;
  AudioTimeStamp mCurrentTime;
  Float64 mMainHostTicksPerFrame;
  Float64 mDeviceHostTicksPerFrame;
} AudioServerPlugInIOCycleInfo;

#ifndef QRB_CF_PROPERTY_LIST_REF
#define QRB_CF_PROPERTY_LIST_REF
// Any of the property-list types (string, number, data, array, dictionary).
typedef CFTypeRef CFPropertyListRef;
#endif

typedef struct AudioServerPlugInHostInterface AudioServerPlugInHostInterface;
typedef const AudioServerPlugInHostInterface* AudioServerPlugInHostRef;

// What the server offers its drivers.
struct AudioServerPlugInHostInterface {
  OSStatus (*PropertiesChanged)(AudioServerPlugInHostRef host, AudioObjectID objectID, UInt32 numberAddresses,
                                const AudioObjectPropertyAddress* addresses);
  OSStatus (*CopyFromStorage)(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef* outData);
  OSStatus (*WriteToStorage)(AudioServerPlugInHostRef host, CFStringRef key, CFPropertyListRef data);
  OSStatus (*DeleteFromStorage)(AudioServerPlugInHostRef host, CFStringRef key);
  OSStatus (*RequestDeviceConfigurationChange)(AudioServerPlugInHostRef host, AudioObjectID deviceID,
                                               UInt64 changeAction, void* changeInfo);
};

typedef struct AudioServerPlugInDriverInterface AudioServerPlugInDriverInterface;
typedef AudioServerPlugInDriverInterface** AudioServerPlugInDriverRef;

// A driver's function table, in this order.
struct AudioServerPlugInDriverInterface {
  void* _reserved;
  HRESULT (*QueryInterface)(void* driver, REFIID uuid, LPVOID* outInterface);
  ULONG (*AddRef)(void* driver);
  ULONG (*Release)(void* driver);

  OSStatus (*Initialize)(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
  OSStatus (*CreateDevice)(AudioServerPlugInDriverRef driver, CFDictionaryRef description,
                           const AudioServerPlugInClientInfo* clientInfo, AudioObjectID* outDeviceObjectID);
  OSStatus (*DestroyDevice)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID);
  OSStatus (*AddDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                              const AudioServerPlugInClientInfo* clientInfo);
  OSStatus (*RemoveDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                 const AudioServerPlugInClientInfo* clientInfo);
  OSStatus (*PerformDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                               UInt64 changeAction, void* changeInfo);
  OSStatus (*AbortDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID,
                                             UInt64 changeAction, void* changeInfo);

  Boolean (*HasProperty)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                         const AudioObjectPropertyAddress* address);
  OSStatus (*IsPropertySettable)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                 const AudioObjectPropertyAddress* address, Boolean* outIsSettable);
  OSStatus (*GetPropertyDataSize)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                                  const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                                  const void* qualifierData, UInt32* outDataSize);
  OSStatus (*GetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                              const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                              const void* qualifierData, UInt32 dataSize, UInt32* outDataSize, void* outData);
  OSStatus (*SetPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID objectID, pid_t clientProcessID,
                              const AudioObjectPropertyAddress* address, UInt32 qualifierDataSize,
                              const void* qualifierData, UInt32 dataSize, const void* data);

  OSStatus (*StartIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, UInt32 clientID);
  OSStatus (*StopIO)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, UInt32 clientID);
  OSStatus (*GetZeroTimeStamp)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, UInt32 clientID,
                               Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed);
  OSStatus (*WillDoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, UInt32 clientID,
                                UInt32 operationID, Boolean* outWillDo, Boolean* outWillDoInPlace);
  OSStatus (*BeginIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, UInt32 clientID,
                               UInt32 operationID, UInt32 ioBufferFrameSize,
                               const AudioServerPlugInIOCycleInfo* ioCycleInfo);
  OSStatus (*DoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, AudioObjectID streamObjectID,
                            UInt32 clientID, UInt32 operationID, UInt32 ioBufferFrameSize,
                            const AudioServerPlugInIOCycleInfo* ioCycleInfo, void* ioMainBuffer,
                            void* ioSecondaryBuffer);
  OSStatus (*EndIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID deviceObjectID, UInt32 clientID,
                             UInt32 operationID, UInt32 ioBufferFrameSize,
                             const AudioServerPlugInIOCycleInfo* ioCycleInfo);
};

#ifdef __cplusplus
}
#endif
