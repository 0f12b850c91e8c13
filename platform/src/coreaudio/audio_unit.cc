// Output units: components 'ahal' and 'def ' of type 'auou', each unit an IO
// client of its device that pulls from its render callback every cycle.
#include "audio_unit.h"

#include <CoreAudio/HostTime.h>
#include <mach/mach_time.h>

#include <cstring>
#include <set>

#include "server.h"
#include "unit_conversion.h"

struct OpaqueAudioComponent {
  OSType subType;
};

namespace qrb::coreaudio {

std::atomic<double> outputUnitLatency{0.0};

std::mutex liveUnitsMutex;
std::set<OpaqueAudioComponentInstance*> liveUnits;

std::vector<AURenderCallbackStruct> OutputUnitCallbacks() {
  std::vector<AURenderCallbackStruct> callbacks;
  std::lock_guard guard(liveUnitsMutex);
  for (OpaqueAudioComponentInstance* unit : liveUnits) {
    std::lock_guard unitGuard(unit->mutex);
    if (unit->callback.inputProc) callbacks.push_back(unit->callback);
  }
  return callbacks;
}

namespace {

OpaqueAudioComponent halOutput{kAudioUnitSubType_HALOutput};
OpaqueAudioComponent defaultOutput{kAudioUnitSubType_DefaultOutput};

// The device cycle of a started unit: renders the cycle's frames in the
// unit's format and converts them into the device's output buffer.
OSStatus UnitIO(AudioObjectID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                AudioBufferList* out, const AudioTimeStamp* outTime, void* client) {
  auto* unit = static_cast<OpaqueAudioComponentInstance*>(client);
  if (!out || out->mNumberBuffers == 0) return 0;
  AudioStreamBasicDescription deviceFormat{};
  {
    auto d = Server::Get().FindDevice(unit->runningDevice);
    if (!d) return 0;
    std::lock_guard guard(Server::Get().mutex);
    deviceFormat = VirtualFormat(d->physicalFormat);
  }
  thread_local UnitConverter converter;
  return converter.Render(unit->format, unit->callback, deviceFormat, unit->volume.load(), outTime, out);
}

AudioObjectID DeviceOf(OpaqueAudioComponentInstance* unit) {
  if (!unit->followsDefault) return unit->device;
  std::lock_guard guard(Server::Get().mutex);
  return Server::Get().defaultOutput;
}

OSStatus StopIOLocked(OpaqueAudioComponentInstance* unit) {
  if (!unit->runningDevice) return 0;
  AudioDeviceStop(unit->runningDevice, UnitIO);
  AudioDeviceDestroyIOProcID(unit->runningDevice, UnitIO);
  unit->runningDevice = 0;
  return 0;
}

OSStatus StartIOLocked(OpaqueAudioComponentInstance* unit) {
  AudioObjectID device = DeviceOf(unit);
  if (unit->runningDevice == device) return 0;
  StopIOLocked(unit);
  if (!device) return kAudioHardwareBadDeviceError;
  AudioDeviceIOProcID id;
  if (OSStatus s = AudioDeviceCreateIOProcID(device, UnitIO, unit, &id)) return s;
  unit->runningDevice = device;
  if (OSStatus s = AudioDeviceStart(device, id)) {
    StopIOLocked(unit);
    return s;
  }
  return 0;
}

// A default-output unit moves to the new default device.
OSStatus DefaultChanged(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* client) {
  auto* unit = static_cast<OpaqueAudioComponentInstance*>(client);
  std::lock_guard guard(unit->mutex);
  if (unit->started) StartIOLocked(unit);
  return 0;
}

const AudioObjectPropertyAddress kDefaultOutputAddress = {kAudioHardwarePropertyDefaultOutputDevice,
                                                          kAudioObjectPropertyScopeGlobal,
                                                          kAudioObjectPropertyElementMain};

OSStatus SetOutputProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope, const void* data,
                           UInt32 size) {
  std::lock_guard guard(unit->mutex);
  switch (property) {
    case kAudioUnitProperty_StreamFormat: {
      if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      if (size != sizeof(AudioStreamBasicDescription) || !data) return kAudioUnitErr_InvalidPropertyValue;
      AudioStreamBasicDescription f;
      std::memcpy(&f, data, sizeof f);
      if (!UnitConverter::Supports(f)) return kAudioUnitErr_FormatNotSupported;
      unit->format = f;
      return 0;
    }
    case kAudioOutputUnitProperty_CurrentDevice: {
      if (size != sizeof(AudioObjectID) || !data) return kAudioUnitErr_InvalidPropertyValue;
      AudioObjectID device;
      std::memcpy(&device, data, sizeof device);
      auto d = Server::Get().FindDevice(device);
      if (!d || !d->outputStream) return kAudioUnitErr_InvalidPropertyValue;
      unit->device = device;
      unit->followsDefault = false;
      if (unit->started) StartIOLocked(unit);
      return 0;
    }
    case kAudioOutputUnitProperty_ChannelLayout: {
      if (size < offsetof(AudioChannelLayout, mChannelDescriptions) || !data) return kAudioUnitErr_InvalidPropertyValue;
      unit->layout.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
      return 0;
    }
    case kAudioUnitProperty_SetRenderCallback: {
      if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      if (size != sizeof(AURenderCallbackStruct) || !data) return kAudioUnitErr_InvalidPropertyValue;
      if (unit->started) return kAudioUnitErr_CannotDoInCurrentContext;
      std::memcpy(&unit->callback, data, sizeof unit->callback);
      return 0;
    }
  }
  return kAudioUnitErr_InvalidProperty;
}

}  // namespace
}  // namespace qrb::coreaudio

using namespace qrb::coreaudio;

extern "C" AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* desc) {
  if (!desc || inComponent || desc->componentType != kAudioUnitType_Output ||
      desc->componentManufacturer != kAudioUnitManufacturer_Apple)
    return nullptr;
  if (desc->componentSubType == kAudioUnitSubType_HALOutput) return &halOutput;
  if (desc->componentSubType == kAudioUnitSubType_DefaultOutput) return &defaultOutput;
  return nullptr;
}

extern "C" OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* out) {
  if (OSStatus s = Server::Get().Enter("AudioComponentInstanceNew")) return s;
  if (!component || !out) return kAudio_ParamError;
  auto* unit = new OpaqueAudioComponentInstance;
  unit->output = true;
  unit->followsDefault = component->subType == kAudioUnitSubType_DefaultOutput;
  unit->format = sim::audio_server::PCMFormat(48000, 2, 32, true, false);
  unit->listensForDefault = unit->followsDefault;
  if (unit->listensForDefault) AddListener(kAudioObjectSystemObject, kDefaultOutputAddress, DefaultChanged, unit);
  {
    std::lock_guard guard(liveUnitsMutex);
    liveUnits.insert(unit);
  }
  *out = unit;
  return 0;
}

extern "C" OSStatus AudioComponentInstanceDispose(AudioComponentInstance unit) {
  if (!unit) return kAudio_ParamError;
  {
    std::lock_guard guard(liveUnitsMutex);
    liveUnits.erase(unit);
  }
  if (unit->listensForDefault) RemoveListener(kAudioObjectSystemObject, kDefaultOutputAddress, DefaultChanged, unit);
  {
    std::lock_guard guard(unit->mutex);
    StopIOLocked(unit);
  }
  delete unit;
  return 0;
}

extern "C" OSStatus AudioUnitInitialize(AudioUnit unit) {
  if (OSStatus s = Server::Get().Enter("AudioUnitInitialize")) return s;
  if (!unit || !unit->output) return kAudio_ParamError;
  std::lock_guard guard(unit->mutex);
  unit->initialized = true;
  return 0;
}

extern "C" OSStatus AudioUnitUninitialize(AudioUnit unit) {
  if (!unit || !unit->output) return kAudio_ParamError;
  std::lock_guard guard(unit->mutex);
  StopIOLocked(unit);
  unit->started = false;
  unit->initialized = false;
  return 0;
}

extern "C" OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope scope,
                                         AudioUnitElement, const void* data, UInt32 dataSize) {
  if (OSStatus s = Server::Get().Enter("AudioUnitSetProperty")) return s;
  if (!unit) return kAudioHardwareIllegalOperationError;
  if (!unit->output) return SetInputNodeProperty(unit, property, data, dataSize);
  if (OSStatus s = Server::Get().Enter("AudioUnitSetProperty", property)) return s;
  return SetOutputProperty(unit, property, scope, data, dataSize);
}

extern "C" OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID property, AudioUnitScope,
                                         AudioUnitElement, void* outData, UInt32* ioDataSize) {
  if (OSStatus s = Server::Get().Enter("AudioUnitGetProperty", property)) return s;
  if (!unit || !unit->output || !outData || !ioDataSize) return kAudio_ParamError;
  std::lock_guard guard(unit->mutex);
  if (property == kAudioUnitProperty_Latency) {
    if (*ioDataSize < sizeof(Float64)) return kAudioUnitErr_InvalidPropertyValue;
    Float64 latency = outputUnitLatency.load();
    std::memcpy(outData, &latency, sizeof latency);
    *ioDataSize = sizeof latency;
    return 0;
  }
  if (property == kAudioUnitProperty_StreamFormat) {
    if (*ioDataSize < sizeof unit->format) return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(outData, &unit->format, sizeof unit->format);
    *ioDataSize = sizeof unit->format;
    return 0;
  }
  if (property == kAudioOutputUnitProperty_CurrentDevice) {
    if (*ioDataSize < sizeof(AudioObjectID)) return kAudioUnitErr_InvalidPropertyValue;
    AudioObjectID device = DeviceOf(unit);
    std::memcpy(outData, &device, sizeof device);
    *ioDataSize = sizeof device;
    return 0;
  }
  return kAudioUnitErr_InvalidProperty;
}

extern "C" OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue* value) {
  if (OSStatus s = Server::Get().Enter("AudioUnitGetParameter")) return s;
  if (!unit || !unit->output || !value) return kAudio_ParamError;
  if (id != kHALOutputParam_Volume) return kAudioUnitErr_InvalidParameter;
  if (scope != kAudioUnitScope_Global || element != 0) return kAudioUnitErr_InvalidScope;
  *value = unit->volume.load();
  return 0;
}

extern "C" OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                          AudioUnitElement element, AudioUnitParameterValue value, UInt32) {
  if (OSStatus s = Server::Get().Enter("AudioUnitSetParameter")) return s;
  if (!unit || !unit->output) return kAudio_ParamError;
  if (id != kHALOutputParam_Volume) return kAudioUnitErr_InvalidParameter;
  if (scope != kAudioUnitScope_Global || element != 0) return kAudioUnitErr_InvalidScope;
  if (!(value >= 0 && value <= 1)) return kAudioUnitErr_InvalidPropertyValue;
  unit->volume.store(value);
  return 0;
}

// Keeps the unit rendering: only what it buffered would be dropped, and it buffers nothing.
extern "C" OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope, AudioUnitElement) {
  if (OSStatus s = Server::Get().Enter("AudioUnitReset")) return s;
  return unit && unit->output ? 0 : kAudio_ParamError;
}

extern "C" OSStatus AudioOutputUnitStart(AudioUnit unit) {
  if (OSStatus s = Server::Get().Enter("AudioOutputUnitStart")) return s;
  if (!unit || !unit->output) return kAudio_ParamError;
  std::lock_guard guard(unit->mutex);
  if (!unit->initialized) return kAudioUnitErr_Uninitialized;
  if (OSStatus s = StartIOLocked(unit)) return s;
  unit->started = true;
  return 0;
}

extern "C" OSStatus AudioOutputUnitStop(AudioUnit unit) {
  if (OSStatus s = Server::Get().Enter("AudioOutputUnitStop")) return s;
  if (!unit || !unit->output) return kAudio_ParamError;
  std::lock_guard guard(unit->mutex);
  StopIOLocked(unit);
  unit->started = false;
  return 0;
}

extern "C" UInt64 AudioGetCurrentHostTime(void) { return mach_absolute_time(); }

extern "C" UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime) {
  mach_timebase_info_data_t info;
  mach_timebase_info(&info);
  return UInt64((unsigned __int128)hostTime * info.numer / info.denom);
}

extern "C" UInt64 AudioConvertNanosToHostTime(UInt64 nanos) {
  mach_timebase_info_data_t info;
  mach_timebase_info(&info);
  return UInt64((unsigned __int128)nanos * info.denom / info.numer);
}
