// The conference loopback device: one virtual 48 kHz stereo device whose output
// comes back on its input 1024 frames later. The driver's entry points are
// split by job: the interface table and life cycle (driver.cc), the property
// table (properties.cc) and IO (io.cc).
#pragma once
#include <CoreAudio/AudioServerPlugIn.h>

namespace conference {

// Object ids.
inline constexpr AudioObjectID kPlugInObject = kAudioObjectPlugInObject;
inline constexpr AudioObjectID kDeviceObject = 2;
inline constexpr AudioObjectID kInputStream = 3;
inline constexpr AudioObjectID kOutputStream = 4;

inline constexpr Float64 kSampleRate = 48000.0;
inline constexpr UInt32 kChannels = 2;
// Output frame n is read as input frame n + kLatencyFrames.
inline constexpr UInt32 kLatencyFrames = 1024;
inline constexpr UInt32 kZeroTimeStampPeriod = 512;
inline constexpr UInt32 kMaxClients = 256;

// The only stream format, physical and virtual: packed native float stereo.
inline constexpr AudioStreamBasicDescription kStreamFormat = {
    kSampleRate, kAudioFormatLinearPCM, kAudioFormatFlagsNativeFloatPacked, 8, 1, 8, kChannels, 32, 0};

// Whether a driver reference handed in is this driver's.
bool IsDriver(const void* driver);

// driver.cc: host clock ticks per frame, known once Initialize ran (0 before).
double HostTicksPerFrame();

// io.cc: whether any client is doing IO.
bool IsRunning();

// properties.cc
Boolean has(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client, const AudioObjectPropertyAddress* address);
OSStatus settable(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                  const AudioObjectPropertyAddress* address, Boolean* outSettable);
OSStatus size(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
              const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier, UInt32* outSize);
OSStatus get(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
             const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier, UInt32 inSize,
             UInt32* outSize, void* out);
OSStatus set(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
             const AudioObjectPropertyAddress* address, UInt32 qualifierSize, const void* qualifier, UInt32 inSize,
             const void* data);

// io.cc
OSStatus start(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client);
OSStatus stop(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client);
OSStatus timestamp(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client, Float64* outSampleTime,
                   UInt64* outHostTime, UInt64* outSeed);
OSStatus will(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client, UInt32 operation,
              Boolean* outWillDo, Boolean* outInPlace);
OSStatus io(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectID stream, UInt32 client,
            UInt32 operation, UInt32 frames, const AudioServerPlugInIOCycleInfo* cycle, void* mainBuffer,
            void* secondaryBuffer);

}  // namespace conference
