// Starting and stopping IO, the device clock and the loopback itself. The IO
// calls run on the audio server's real-time threads: no allocation and no
// lock on that path, only the ring's atomics.
#include <mach/mach_time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "conference_device.h"
#include "loopback_ring.h"

namespace conference {
namespace {

// The largest start frame an IO call may ask for, so that the last frame of
// the largest call still fits a signed 64-bit frame number.
constexpr double kLargestStartFrame = 9.22337203685471e18;

std::mutex stateMutex;
std::atomic<uint64_t> seed{1};
std::atomic<int32_t> running{0};
UInt32 clientCount = 0;                  // guarded by stateMutex
UInt32 startedClients[kMaxClients] = {};  // guarded by stateMutex
std::atomic<uint64_t> anchor{0};
LoopbackRing ring;

bool IsDevice(AudioServerPlugInDriverRef driver, AudioObjectID device) {
  return IsDriver(driver) && device == kDeviceObject;
}

float FiniteOrSilence(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

void WriteFrames(int64_t first, UInt32 frames, const float* samples) {
  for (UInt32 i = 0; i < frames; ++i) {
    int64_t n = first + i;
    if (n < 0) continue;
    ring.Write(static_cast<uint64_t>(n), FiniteOrSilence(samples[2 * i]), FiniteOrSilence(samples[2 * i + 1]));
  }
}

void ReadFrames(int64_t first, UInt32 frames, float* samples) {
  bool live = running.load(std::memory_order_acquire) > 0;
  for (UInt32 i = 0; i < frames; ++i) {
    int64_t n = first + i;
    float left = 0.0f, right = 0.0f;
    if (!live || n < 0 || !ring.Read(static_cast<uint64_t>(n), &left, &right)) left = right = 0.0f;
    samples[2 * i] = left;
    samples[2 * i + 1] = right;
  }
}

}  // namespace

bool IsRunning() { return running.load(std::memory_order_acquire) > 0; }

OSStatus start(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client) {
  if (!IsDevice(driver, device)) return kAudioHardwareBadObjectError;
  std::lock_guard<std::mutex> lock(stateMutex);
  UInt32* end = startedClients + clientCount;
  if (std::find(startedClients, end, client) != end || clientCount >= kMaxClients)
    return kAudioHardwareIllegalOperationError;
  if (clientCount == 0) {
    // The first client starts a new time line over an empty ring.
    ring.Clear();
    anchor.store(mach_absolute_time(), std::memory_order_release);
    seed.fetch_add(1, std::memory_order_acq_rel);
  }
  startedClients[clientCount++] = client;
  running.store(static_cast<int32_t>(clientCount), std::memory_order_release);
  return kAudioHardwareNoError;
}

OSStatus stop(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client) {
  if (!IsDevice(driver, device)) return kAudioHardwareBadObjectError;
  std::lock_guard<std::mutex> lock(stateMutex);
  UInt32* end = startedClients + clientCount;
  UInt32* found = std::find(startedClients, end, client);
  if (found == end) return kAudioHardwareIllegalOperationError;
  *found = startedClients[--clientCount];
  running.store(static_cast<int32_t>(clientCount), std::memory_order_release);
  return kAudioHardwareNoError;
}

OSStatus timestamp(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, Float64* outSampleTime,
                   UInt64* outHostTime, UInt64* outSeed) {
  if (!IsDevice(driver, device)) return kAudioHardwareBadObjectError;
  double ticks = HostTicksPerFrame();
  if (!outSampleTime || !outHostTime || !outSeed || !(ticks > 0.0)) return kAudioHardwareIllegalOperationError;
  uint64_t now = mach_absolute_time();
  uint64_t origin = anchor.load(std::memory_order_acquire);
  double sampleTime = 0.0;
  if (now >= origin) {
    double frames = static_cast<double>(now - origin) / ticks;
    sampleTime = std::floor(frames / kZeroTimeStampPeriod) * kZeroTimeStampPeriod;
  }
  *outSampleTime = sampleTime;
  *outHostTime = origin + static_cast<uint64_t>(ticks * sampleTime);
  *outSeed = seed.load(std::memory_order_acquire);
  return kAudioHardwareNoError;
}

OSStatus will(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, UInt32 operation, Boolean* outWillDo,
              Boolean* outInPlace) {
  if (!IsDevice(driver, device)) return kAudioHardwareBadObjectError;
  if (!outWillDo || !outInPlace) return kAudioHardwareIllegalOperationError;
  *outWillDo = operation == kAudioServerPlugInIOOperationReadInput || operation == kAudioServerPlugInIOOperationWriteMix;
  *outInPlace = true;
  return kAudioHardwareNoError;
}

OSStatus io(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectID stream, UInt32, UInt32 operation,
            UInt32 frames, const AudioServerPlugInIOCycleInfo* cycle, void* mainBuffer, void*) {
  if (!IsDevice(driver, device) || (stream != kInputStream && stream != kOutputStream))
    return kAudioHardwareBadObjectError;
  if (frames > LoopbackRing::kFrames || !cycle || !mainBuffer) return kAudioHardwareIllegalOperationError;
  bool writing = operation == kAudioServerPlugInIOOperationWriteMix;
  bool reading = operation == kAudioServerPlugInIOOperationReadInput;
  if (!writing && !reading) return kAudioHardwareNoError;
  if ((reading && stream != kInputStream) || (writing && stream != kOutputStream))
    return kAudioHardwareIllegalOperationError;

  double start = writing ? cycle->mOutputTime.mSampleTime : cycle->mInputTime.mSampleTime - kLatencyFrames;
  if (!std::isfinite(start) || start > kLargestStartFrame || start < -static_cast<double>(kLatencyFrames))
    return kAudioHardwareIllegalOperationError;
  int64_t first = std::llround(start);

  if (writing)
    WriteFrames(first, frames, static_cast<const float*>(mainBuffer));
  else
    ReadFrames(first, frames, static_cast<float*>(mainBuffer));
  return kAudioHardwareNoError;
}

}  // namespace conference
