// The driver interface table, its reference counting and the life-cycle calls,
// and the factory the bundle names.
#include <mach/mach_time.h>

#include <atomic>

#include "conference_device.h"

namespace conference {
namespace {

HRESULT query(void* driver, REFIID uuid, LPVOID* out);
ULONG add(void* driver);
ULONG release(void* driver);
OSStatus initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
OSStatus create(AudioServerPlugInDriverRef driver, CFDictionaryRef description,
                const AudioServerPlugInClientInfo* clientInfo, AudioObjectID* outDevice);
OSStatus destroy(AudioServerPlugInDriverRef driver, AudioObjectID device);
OSStatus client(AudioServerPlugInDriverRef driver, AudioObjectID device, const AudioServerPlugInClientInfo* clientInfo);
OSStatus config(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt64 action, void* info);
OSStatus begin(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32 client, UInt32 operation, UInt32 frames,
               const AudioServerPlugInIOCycleInfo* cycle);

AudioServerPlugInDriverInterface api = {
    nullptr, query,  add,  release, initialize, create, destroy, client, client, config, config, has,
    settable, size,  get,  set,     start,      stop,   timestamp, will, begin,  io,     begin,
};
AudioServerPlugInDriverInterface* apiPointer = &api;

std::atomic<uint32_t> references{1};
std::atomic<double> ticksPerFrame{0.0};

HRESULT query(void* driver, REFIID uuid, LPVOID* out) {
  if (!IsDriver(driver) || !out) return E_POINTER;
  CFUUIDRef requested = CFUUIDCreateFromUUIDBytes(nullptr, uuid);
  if (!requested) return E_OUTOFMEMORY;
  bool known = CFEqual(requested, IUnknownUUID) || CFEqual(requested, kAudioServerPlugInDriverInterfaceUUID);
  CFRelease(requested);
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  references.fetch_add(1, std::memory_order_relaxed);
  *out = &apiPointer;
  return S_OK;
}

ULONG add(void* driver) {
  if (!IsDriver(driver)) return 0;
  return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG release(void* driver) {
  if (!IsDriver(driver)) return 0;
  uint32_t count = references.load(std::memory_order_relaxed);
  while (count > 0 && !references.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
  }
  return count > 0 ? count - 1 : 0;
}

OSStatus initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef) {
  if (!IsDriver(driver)) return kAudioHardwareBadObjectError;
  // The host is not kept: nothing about the device ever changes, so the
  // driver has no property changes to report.
  mach_timebase_info_data_t timebase{};
  mach_timebase_info(&timebase);
  ticksPerFrame.store(1e9 * timebase.denom / timebase.numer / kSampleRate, std::memory_order_release);
  return kAudioHardwareNoError;
}

OSStatus create(AudioServerPlugInDriverRef, CFDictionaryRef, const AudioServerPlugInClientInfo*, AudioObjectID*) {
  return kAudioHardwareUnsupportedOperationError;
}

OSStatus destroy(AudioServerPlugInDriverRef, AudioObjectID) { return kAudioHardwareUnsupportedOperationError; }

OSStatus client(AudioServerPlugInDriverRef driver, AudioObjectID device, const AudioServerPlugInClientInfo* clientInfo) {
  if (!IsDriver(driver) || device != kDeviceObject || !clientInfo) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

OSStatus config(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt64, void*) {
  if (!IsDriver(driver) || device != kDeviceObject) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

OSStatus begin(AudioServerPlugInDriverRef driver, AudioObjectID device, UInt32, UInt32, UInt32,
               const AudioServerPlugInIOCycleInfo*) {
  if (!IsDriver(driver) || device != kDeviceObject) return kAudioHardwareBadObjectError;
  return kAudioHardwareNoError;
}

}  // namespace

bool IsDriver(const void* driver) { return driver != nullptr && driver == &apiPointer; }

double HostTicksPerFrame() { return ticksPerFrame.load(std::memory_order_acquire); }

}  // namespace conference

// The factory the bundle description names for the audio-server plug-in type.
extern "C" __attribute__((visibility("default"))) void* QRBConference_Create(CFAllocatorRef, CFUUIDRef type) {
  if (!type || !CFEqual(type, kAudioServerPlugInTypeUUID)) return nullptr;
  return &conference::apiPointer;
}
