// Property access of every object: the system object, devices (own and
// aggregates other processes left visible), process objects and taps (own
// and those in the shared store).
#include <algorithm>
#include <cstring>
#include <functional>

#include "server.h"
#include "store.h"

namespace qrb::coreaudio {
namespace {

// A property's value before it is handed out: bytes, a string handed out as
// a new CFString, or a tap description handed out as a new copy.
struct Value {
  enum class Kind { kBytes, kString, kDescription, kTranslation } kind = Kind::kBytes;
  std::function<AudioObjectID(const std::string&)> translate;
  std::vector<uint8_t> bytes;
  std::string text;
  CA::TapDescription* description = nullptr;  // owned
  bool exactSize = false;                     // scalars need room for the whole value
  ~Value() {
    if (description) description->release();
  }
  UInt32 Size() const {
    if (kind == Kind::kTranslation) return sizeof(AudioValueTranslation);
    return kind == Kind::kBytes ? static_cast<UInt32>(bytes.size()) : sizeof(void*);
  }
};

template <class T>
void SetScalar(Value* v, const T& value) {
  v->bytes.resize(sizeof(T));
  std::memcpy(v->bytes.data(), &value, sizeof(T));
  v->exactSize = true;
}

void SetIDs(Value* v, const std::vector<AudioObjectID>& ids) {
  v->bytes.resize(ids.size() * sizeof(AudioObjectID));
  if (!ids.empty()) std::memcpy(v->bytes.data(), ids.data(), v->bytes.size());
}

void SetString(Value* v, const std::string& text) {
  v->kind = Value::Kind::kString;
  v->text = text;
}

// A stream configuration: one buffer of all channels, or one per channel.
void SetConfiguration(Value* v, UInt32 channels, bool interleaved) {
  UInt32 buffers = channels == 0 ? 0 : interleaved ? 1 : channels;
  v->bytes.assign(offsetof(AudioBufferList, mBuffers) + std::max<UInt32>(buffers, 1) * sizeof(AudioBuffer), 0);
  auto* list = reinterpret_cast<AudioBufferList*>(v->bytes.data());
  list->mNumberBuffers = buffers;
  for (UInt32 i = 0; i < buffers; ++i) list->mBuffers[i].mNumberChannels = interleaved ? channels : 1;
}

CA::TapDescription* DescriptionOf(const store::TapRecord& r) {
  CA::TapDescription* d = CA::TapDescription::alloc()->initStereoMixdownOfProcesses(r.processes);
  d->setExclusive(r.exclusive);
  d->setName(r.name);
  d->setUUID(r.uuid);
  d->setPrivate(r.isPrivate);
  d->setMuteBehavior(static_cast<CA::TapMuteBehavior>(r.muteBehavior));
  d->setBundleIDs(r.bundleIDs);
  return d;
}

bool Visible(pid_t owner, bool isPrivate) { return owner == getpid() || !isPrivate; }

std::vector<AudioObjectID> DeviceList(Server& s) {
  std::vector<AudioObjectID> ids;
  {
    std::lock_guard guard(s.mutex);
    for (auto& [id, d] : s.devices) ids.push_back(id);
  }
  for (const store::AggregateRecord& a : store::Aggregates())
    if (a.owner != getpid() && !a.isPrivate) ids.push_back(a.id);
  return ids;
}

std::vector<AudioObjectID> TapList(Server& s) {
  std::vector<AudioObjectID> ids;
  {
    std::lock_guard guard(s.mutex);
    for (auto& [id, t] : s.taps) ids.push_back(id);
  }
  for (const store::TapRecord& t : store::Taps())
    if (t.owner != getpid() && Visible(t.owner, t.isPrivate)) ids.push_back(t.id);
  return ids;
}

AudioObjectID DeviceWithUID(Server& s, const std::string& uid) {
  std::lock_guard guard(s.mutex);
  for (auto& [id, d] : s.devices)
    if (d->spec.uid == uid) return id;
  return kAudioObjectUnknown;
}

// 'duid' answers through the translation record it is given: the qualifier
// is unused, the value is the record, whose output receives the device id.
OSStatus DeviceForUID(Server& s, UInt32, const void*, Value* v) {
  v->kind = Value::Kind::kTranslation;
  v->translate = [&s](const std::string& uid) { return DeviceWithUID(s, uid); };
  return 0;
}

OSStatus SystemProperty(Server& s, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, Value* v) {
  switch (a.mSelector) {
    case kAudioObjectPropertyClass: return SetScalar<AudioClassID>(v, kAudioSystemObjectClassID), 0;
    case kAudioHardwarePropertyDevices: return SetIDs(v, DeviceList(s)), 0;
    case kAudioHardwarePropertyTapList: return SetIDs(v, TapList(s)), 0;
    case kAudioHardwarePropertyDefaultInputDevice: {
      std::lock_guard guard(s.mutex);
      return SetScalar<AudioObjectID>(v, s.defaultInput), 0;
    }
    case kAudioHardwarePropertyDefaultOutputDevice: {
      std::lock_guard guard(s.mutex);
      return SetScalar<AudioObjectID>(v, s.defaultOutput), 0;
    }
    case kAudioHardwarePropertyProcessObjectList: {
      std::lock_guard guard(s.mutex);
      std::vector<AudioObjectID> ids;
      for (auto& [id, p] : s.processes) ids.push_back(id);
      return SetIDs(v, ids), 0;
    }
    case kAudioHardwarePropertyTranslatePIDToProcessObject: {
      if (qSize < sizeof(pid_t) || !q) return kAudioHardwareBadPropertySizeError;
      pid_t pid;
      std::memcpy(&pid, q, sizeof pid);
      std::lock_guard guard(s.mutex);
      AudioObjectID found = kAudioObjectUnknown;
      for (auto& [id, p] : s.processes)
        if (p.pid == pid) found = id;
      return SetScalar(v, found), 0;
    }
    case kAudioHardwarePropertyDeviceForUID: return DeviceForUID(s, qSize, q, v);
    case kAudioHardwarePropertyTranslateUIDToDevice:
    case kAudioHardwarePropertyTranslateUIDToTap: {
      if (qSize < sizeof(CFStringRef) || !q) return kAudioHardwareBadPropertySizeError;
      CFStringRef text;
      std::memcpy(&text, q, sizeof text);
      std::string uid = CFStringToStd(text);
      AudioObjectID found = kAudioObjectUnknown;
      if (a.mSelector == kAudioHardwarePropertyTranslateUIDToTap) {
        for (const store::TapRecord& t : store::Taps())
          if (t.uid == uid && Visible(t.owner, t.isPrivate)) found = t.id;
      } else {
        std::lock_guard guard(s.mutex);
        for (auto& [id, d] : s.devices)
          if (d->spec.uid == uid) found = id;
      }
      return SetScalar(v, found), 0;
    }
  }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus DeviceProperty(Server& s, const Device& d, const AudioObjectPropertyAddress& a, Value* v) {
  bool input = a.mScope == kAudioObjectPropertyScopeInput;
  switch (a.mSelector) {
    case kAudioObjectPropertyClass:
      return SetScalar<AudioClassID>(v, d.aggregate ? AudioClassID(kAudioAggregateDeviceClassID) : AudioClassID(kAudioDeviceClassID)), 0;
    case kAudioDevicePropertyDeviceUID: return SetString(v, d.spec.uid), 0;
    case kAudioObjectPropertyName: return SetString(v, d.spec.name), 0;
    case kAudioObjectPropertyManufacturer: return SetString(v, d.spec.manufacturer), 0;
    case kAudioDevicePropertyTransportType: return SetScalar<UInt32>(v, d.spec.transportType), 0;
    case kAudioDevicePropertyStreams: {
      if (input) return SetIDs(v, d.inputStream ? std::vector<AudioObjectID>{d.inputStream} : std::vector<AudioObjectID>{}), 0;
      std::vector<AudioObjectID> ids = d.leadingStreams;
      if (d.outputStream) ids.push_back(d.outputStream);
      return SetIDs(v, ids), 0;
    }
    case kAudioDevicePropertyDeviceIsAlive: return SetScalar<UInt32>(v, d.spec.alive ? 1 : 0), 0;
    case kAudioDevicePropertyLatency: return SetScalar<UInt32>(v, d.spec.latencyFrames), 0;
    case kAudioDevicePropertySafetyOffset: return SetScalar<UInt32>(v, d.spec.safetyOffsetFrames), 0;
    case kAudioDevicePropertyHogMode: return SetScalar<pid_t>(v, HogOwner(d)), 0;
    case kAudioDevicePropertySupportsMixing:
      if (d.spec.mixing == sim::audio_server::DeviceSpec::Mixing::kAbsent) return kAudioHardwareUnknownPropertyError;
      return SetScalar<UInt32>(v, Mixing(d) ? 1 : 0), 0;
    case kAudioDevicePropertyPreferredChannelsForStereo: {
      v->bytes.resize(sizeof d.spec.preferredStereo);
      std::memcpy(v->bytes.data(), d.spec.preferredStereo, v->bytes.size());
      v->exactSize = true;
      return 0;
    }
    case kAudioDevicePropertyPreferredChannelLayout: {
      if (d.spec.preferredLayout.empty()) return kAudioHardwareUnknownPropertyError;
      const size_t n = d.spec.preferredLayout.size();
      v->bytes.assign(offsetof(AudioChannelLayout, mChannelDescriptions) + n * sizeof(AudioChannelDescription), 0);
      auto* layout = reinterpret_cast<AudioChannelLayout*>(v->bytes.data());
      layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
      layout->mNumberChannelDescriptions = UInt32(n);
      for (size_t i = 0; i < n; ++i) layout->mChannelDescriptions[i].mChannelLabel = d.spec.preferredLayout[i];
      return 0;
    }
    case kAudioDevicePropertyDeviceHasChanged: return SetScalar<UInt32>(v, 0), 0;
    case kAudioDevicePropertyDeviceIsRunning: return SetScalar<UInt32>(v, d.Running() ? 1 : 0), 0;
    case kAudioDevicePropertyNominalSampleRate:
      return SetScalar<Float64>(v, d.outputStream ? d.physicalFormat.mSampleRate : d.spec.sampleRate), 0;
    case kAudioDevicePropertyBufferFrameSize: return SetScalar<UInt32>(v, d.spec.bufferFrames), 0;
    case kAudioDevicePropertyStreamFormat:
      if (!input || d.aggregate) return kAudioHardwareUnknownPropertyError;
      return SetScalar(v, d.spec.inputFormat), 0;
    case kAudioDevicePropertyStreamConfiguration:
      if (!input) return SetConfiguration(v, d.outputStream ? d.physicalFormat.mChannelsPerFrame : 0, true), 0;
      if (d.aggregate) {
        std::lock_guard guard(s.mutex);
        for (auto& [id, tap] : s.taps)
          if (std::find(d.tapUIDs.begin(), d.tapUIDs.end(), tap->uid) != d.tapUIDs.end())
            return SetConfiguration(v, tap->format.mChannelsPerFrame, IsInterleaved(tap->format)), 0;
        return SetConfiguration(v, 0, true), 0;
      }
      return SetConfiguration(v, d.spec.inputChannels, IsInterleaved(d.spec.inputFormat)), 0;
    case kAudioAggregateDevicePropertyTapList: {
      if (!d.aggregate) return kAudioHardwareUnknownPropertyError;
      std::vector<AudioObjectID> ids;
      for (const store::TapRecord& t : store::Taps())
        if (std::find(d.tapUIDs.begin(), d.tapUIDs.end(), t.uid) != d.tapUIDs.end()) ids.push_back(t.id);
      return SetIDs(v, ids), 0;
    }
  }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus StreamProperty(const Device& d, AudioObjectID stream, UInt32 direction, const AudioObjectPropertyAddress& a,
                        Value* v) {
  const bool output = stream == d.outputStream;
  switch (a.mSelector) {
    case kAudioObjectPropertyClass: return SetScalar<AudioClassID>(v, kAudioStreamClassID), 0;
    case kAudioStreamPropertyDirection: return SetScalar<UInt32>(v, direction), 0;
    case kAudioStreamPropertyAvailablePhysicalFormats: {
      if (!output) return SetScalar(v, AudioStreamRangedDescription{d.spec.inputFormat, {d.spec.sampleRate, d.spec.sampleRate}}), 0;
      std::vector<AudioStreamBasicDescription> formats = AvailableFormats(d.spec);
      v->bytes.resize(formats.size() * sizeof(AudioStreamRangedDescription));
      for (size_t i = 0; i < formats.size(); ++i) {
        AudioStreamRangedDescription r{formats[i], {formats[i].mSampleRate, formats[i].mSampleRate}};
        std::memcpy(v->bytes.data() + i * sizeof r, &r, sizeof r);
      }
      return 0;
    }
    case kAudioStreamPropertyPhysicalFormat:
      return SetScalar(v, output ? d.physicalFormat : d.spec.inputFormat), 0;
    case kAudioStreamPropertyVirtualFormat:
      return SetScalar(v, output ? VirtualFormat(d.physicalFormat) : d.spec.inputFormat), 0;
  }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus ProcessProperty(const ProcessObject& p, const AudioObjectPropertyAddress& a, Value* v) {
  switch (a.mSelector) {
    case kAudioObjectPropertyClass: return SetScalar<AudioClassID>(v, kAudioProcessClassID), 0;
    case kAudioProcessPropertyPID: return SetScalar<pid_t>(v, p.pid), 0;
    case kAudioProcessPropertyBundleID: return SetString(v, p.bundleId), 0;
    case kAudioProcessPropertyIsRunning:
    case kAudioProcessPropertyIsRunningOutput: return SetScalar<UInt32>(v, p.running ? 1 : 0), 0;
    case kAudioProcessPropertyIsRunningInput: return SetScalar<UInt32>(v, 0), 0;
  }
  return kAudioHardwareUnknownPropertyError;
}

OSStatus TapProperty(const std::string& uid, const CA::TapDescription& description,
                     const AudioStreamBasicDescription& format, const AudioObjectPropertyAddress& a, Value* v) {
  switch (a.mSelector) {
    case kAudioObjectPropertyClass: return SetScalar<AudioClassID>(v, kAudioTapClassID), 0;
    case kAudioTapPropertyUID: return SetString(v, uid), 0;
    case kAudioObjectPropertyName: return SetString(v, description.name()), 0;
    case kAudioTapPropertyFormat: return SetScalar(v, format), 0;
    case kAudioTapPropertyDescription:
      v->kind = Value::Kind::kDescription;
      v->description = description.copy();
      return 0;
  }
  return kAudioHardwareUnknownPropertyError;
}

// Finds the object and computes the property.
OSStatus Evaluate(AudioObjectID object, const AudioObjectPropertyAddress& a, UInt32 qSize, const void* q, Value* v) {
  Server& s = Server::Get();
  if (object == kAudioObjectSystemObject) return SystemProperty(s, a, qSize, q, v);
  if (auto live = s.FindDevice(object)) {
    Device d;  // a snapshot of what properties show, taken under the server's mutex
    {
      std::lock_guard guard(s.mutex);
      d.spec = live->spec;
      d.id = live->id;
      d.inputStream = live->inputStream;
      d.outputStream = live->outputStream;
      d.leadingStreams = live->leadingStreams;
      d.physicalFormat = live->physicalFormat;
      d.aggregate = live->aggregate;
      d.isPrivate = live->isPrivate;
      d.tapUIDs = live->tapUIDs;
      d.running.store(live->Running());
    }
    return DeviceProperty(s, d, a, v);
  }
  {
    std::lock_guard guard(s.mutex);
    for (auto& [id, dev] : s.devices) {
      UInt32 direction;
      if (DeviceStream(*dev, object, &direction)) return StreamProperty(*dev, object, direction, a, v);
    }
    if (auto p = s.processes.find(object); p != s.processes.end()) return ProcessProperty(p->second, a, v);
    if (auto t = s.taps.find(object); t != s.taps.end())
      return TapProperty(t->second->uid, *t->second->description, t->second->format, a, v);
  }
  for (const store::TapRecord& r : store::Taps())
    if (r.id == object && Visible(r.owner, r.isPrivate)) {
      CA::TapDescription* d = DescriptionOf(r);
      AudioStreamBasicDescription format;
      {
        std::lock_guard guard(s.mutex);
        format = s.defaultTapFormat;
      }
      OSStatus status = TapProperty(r.uid, *d, format, a, v);
      d->release();
      return status;
    }
  for (const store::AggregateRecord& r : store::Aggregates())
    if (r.id == object && Visible(r.owner, r.isPrivate)) {
      if (a.mSelector == kAudioDevicePropertyDeviceUID) return SetString(v, r.uid), 0;
      if (a.mSelector == kAudioObjectPropertyName) return SetString(v, r.name), 0;
      if (a.mSelector == kAudioObjectPropertyClass) return SetScalar<AudioClassID>(v, kAudioAggregateDeviceClassID), 0;
      return kAudioHardwareUnknownPropertyError;
    }
  return kAudioHardwareBadObjectError;
}

OSStatus SetTapDescription(AudioObjectID object, UInt32 size, const void* data) {
  if (size != sizeof(CA::TapDescription*) || !data) return kAudioHardwareBadPropertySizeError;
  CA::TapDescription* given;
  std::memcpy(&given, data, sizeof given);
  if (!given) return kAudioHardwareIllegalOperationError;
  Server& s = Server::Get();
  store::TapRecord record;
  {
    std::lock_guard guard(s.mutex);
    auto t = s.taps.find(object);
    if (t == s.taps.end()) return kAudioHardwareBadObjectError;
    t->second->description->release();
    t->second->description = given->copy();
    ++t->second->descriptionChanges;
    const CA::TapDescription& d = *t->second->description;
    record = {.id = object, .owner = getpid(), .uid = t->second->uid, .name = d.name(), .uuid = d.UUID(),
              .isPrivate = d.isPrivate(), .exclusive = d.isExclusive(), .muteBehavior = int(d.muteBehavior()),
              .processes = d.processes(), .bundleIDs = d.bundleIDs()};
  }
  store::PutTap(record);
  NotifyPropertyChanged(object, kAudioTapPropertyDescription);
  return kAudioHardwareNoError;
}

// The device whose output stream `stream` is.
std::shared_ptr<Device> StreamOwner(Server& s, AudioObjectID stream) {
  std::lock_guard guard(s.mutex);
  for (auto& [id, d] : s.devices)
    if (stream != 0 && d->outputStream == stream) return d;
  return nullptr;
}

bool Settable(Server& s, AudioObjectID object, AudioObjectPropertySelector selector) {
  if (selector == kAudioStreamPropertyPhysicalFormat) return StreamOwner(s, object) != nullptr;
  if (selector == kAudioTapPropertyDescription) return true;
  auto d = s.FindDevice(object);
  if (!d) return false;
  if (selector == kAudioDevicePropertySupportsMixing)
    return d->spec.mixing == sim::audio_server::DeviceSpec::Mixing::kSettable;
  return selector == kAudioDevicePropertyHogMode || selector == kAudioDevicePropertyBufferFrameSize;
}

}  // namespace
}  // namespace qrb::coreaudio

using namespace qrb::coreaudio;

extern "C" OSStatus AudioObjectIsPropertySettable(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                  Boolean* outIsSettable) {
  if (!address || !outIsSettable) return kAudioHardwareIllegalOperationError;
  Server& s = Server::Get();
  if (OSStatus st = s.Enter("AudioObjectIsPropertySettable", address->mSelector)) return st;
  Value v;
  if (OSStatus st = Evaluate(object, *address, 0, nullptr, &v)) return st;
  *outIsSettable = Settable(s, object, address->mSelector);
  return kAudioHardwareNoError;
}

extern "C" Boolean AudioObjectHasProperty(AudioObjectID object, const AudioObjectPropertyAddress* address) {
  if (!address) return false;
  Value v;
  return Evaluate(object, *address, 0, nullptr, &v) == kAudioHardwareNoError;
}

extern "C" OSStatus AudioObjectGetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                   UInt32 qualifierSize, const void* qualifier, UInt32* dataSize) {
  if (!address || !dataSize) return kAudioHardwareIllegalOperationError;
  if (OSStatus s = Server::Get().Enter("AudioObjectGetPropertyDataSize", address->mSelector)) return s;
  Value v;
  if (OSStatus s = Evaluate(object, *address, qualifierSize, qualifier, &v)) return s;
  *dataSize = v.Size();
  return kAudioHardwareNoError;
}

extern "C" OSStatus AudioObjectGetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                               UInt32 qualifierSize, const void* qualifier, UInt32* ioDataSize,
                                               void* outData) {
  if (!address || !ioDataSize || (!outData && *ioDataSize)) return kAudioHardwareIllegalOperationError;
  if (OSStatus s = Server::Get().Enter("AudioObjectGetPropertyData", address->mSelector)) return s;
  Value v;
  if (OSStatus s = Evaluate(object, *address, qualifierSize, qualifier, &v)) return s;
  if (v.kind != Value::Kind::kBytes || v.exactSize) {
    if (*ioDataSize < v.Size()) return kAudioHardwareBadPropertySizeError;
  }
  if (v.kind == Value::Kind::kTranslation) {
    if (*ioDataSize != sizeof(AudioValueTranslation)) return kAudioHardwareBadPropertySizeError;
    auto* t = static_cast<AudioValueTranslation*>(outData);
    if (t->mInputDataSize != sizeof(CFStringRef) || !t->mInputData || t->mOutputDataSize != sizeof(AudioObjectID) ||
        !t->mOutputData)
      return kAudioHardwareBadPropertySizeError;
    CFStringRef uid;
    std::memcpy(&uid, t->mInputData, sizeof uid);
    AudioObjectID found = v.translate(CFStringToStd(uid));
    std::memcpy(t->mOutputData, &found, sizeof found);
    return kAudioHardwareNoError;
  }
  if (v.kind == Value::Kind::kString) {
    CFStringRef text = StdToCFString(v.text);
    std::memcpy(outData, &text, sizeof text);
  } else if (v.kind == Value::Kind::kDescription) {
    CA::TapDescription* d = v.description;
    v.description = nullptr;  // handed to the caller
    std::memcpy(outData, &d, sizeof d);
  } else {
    UInt32 n = std::min<UInt32>(*ioDataSize, v.Size());
    n -= n % sizeof(AudioObjectID);  // lists hand out whole entries
    if (n) std::memcpy(outData, v.bytes.data(), n);
    *ioDataSize = n;
    return kAudioHardwareNoError;
  }
  *ioDataSize = v.Size();
  return kAudioHardwareNoError;
}

extern "C" OSStatus AudioObjectSetPropertyData(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                               UInt32, const void*, UInt32 dataSize, const void* data) {
  if (!address) return kAudioHardwareIllegalOperationError;
  Server& s = Server::Get();
  if (OSStatus st = s.Enter("AudioObjectSetPropertyData", address->mSelector)) return st;
  if (address->mSelector == kAudioTapPropertyDescription) return SetTapDescription(object, dataSize, data);
  if (address->mSelector == kAudioStreamPropertyPhysicalFormat) {
    auto owner = StreamOwner(s, object);
    if (!owner) return kAudioHardwareBadStreamError;
    return SetPhysicalFormat(owner, dataSize, data);
  }
  auto d = s.FindDevice(object);
  if (!d) return object == kAudioObjectSystemObject ? kAudioHardwareUnknownPropertyError : kAudioHardwareBadObjectError;
  if (address->mSelector == kAudioDevicePropertyHogMode) return SetHogMode(*d, dataSize, data);
  if (address->mSelector == kAudioDevicePropertySupportsMixing) return SetMixing(*d, dataSize, data);
  if (address->mSelector == kAudioDevicePropertyBufferFrameSize && dataSize == sizeof(UInt32) && data) {
    UInt32 frames;
    std::memcpy(&frames, data, sizeof frames);
    if (frames < 1 || frames > 8192) return kAudioHardwareIllegalOperationError;
    {
      std::lock_guard guard(s.mutex);
      d->spec.bufferFrames = frames;
    }
    NotifyPropertyChanged(object, address->mSelector);
    return kAudioHardwareNoError;
  }
  return kAudioHardwareUnknownPropertyError;
}

extern "C" OSStatus AudioObjectAddPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                   AudioObjectPropertyListenerProc listener, void* clientData) {
  if (!address) return kAudioHardwareIllegalOperationError;
  if (OSStatus s = Server::Get().Enter("AudioObjectAddPropertyListener", address->mSelector)) return s;
  return AddListener(object, *address, listener, clientData);
}

extern "C" OSStatus AudioObjectRemovePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress* address,
                                                      AudioObjectPropertyListenerProc listener, void* clientData) {
  if (!address) return kAudioHardwareIllegalOperationError;
  if (OSStatus s = Server::Get().Enter("AudioObjectRemovePropertyListener", address->mSelector)) return s;
  return RemoveListener(object, *address, listener, clientData);
}
