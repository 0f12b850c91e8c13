// The simulator's test controls (sim/audio_server.h).
#include <Foundation/NSBundle.hpp>
#include <libproc.h>
#include <unistd.h>

#include <algorithm>

#include "audio_unit.h"
#include "device_state.h"
#include "server.h"
#include "store.h"

namespace sim::audio_server {
namespace {

using qrb::coreaudio::NotifyPropertyChanged;
using qrb::coreaudio::Server;

// The identifier of the ".app" bundle around a process's executable.
std::string ExecutableBundleID(pid_t pid) {
  char path[PROC_PIDPATHINFO_MAXSIZE];
  if (proc_pidpath(pid, path, sizeof path) <= 0) return {};
  std::string p = path;
  for (size_t end; (end = p.rfind(".app/")) != std::string::npos; p = p.substr(0, end)) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    std::string id;
    if (NS::Bundle* b = NS::Bundle::bundleWithPath(NS::String::string(p.substr(0, end + 4).c_str(), NS::UTF8StringEncoding)))
      if (NS::String* s = b->bundleIdentifier()) id = s->utf8String();
    pool->drain();
    if (!id.empty()) return id;
  }
  return {};
}

std::shared_ptr<qrb::coreaudio::Device> FindLiveDevice(AudioObjectID id) { return Server::Get().FindDevice(id); }

}  // namespace

AudioStreamBasicDescription PCMFormat(Float64 sampleRate, UInt32 channels, UInt32 bits, bool isFloat,
                                      bool interleaved) {
  UInt32 bytes = bits / 8, perFrame = interleaved ? bytes * channels : bytes;
  return AudioStreamBasicDescription{
      .mSampleRate = sampleRate,
      .mFormatID = kAudioFormatLinearPCM,
      .mFormatFlags = UInt32(isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger) | UInt32(kAudioFormatFlagIsPacked) |
                      (interleaved ? 0u : UInt32(kAudioFormatFlagIsNonInterleaved)),
      .mBytesPerPacket = perFrame,
      .mFramesPerPacket = 1,
      .mBytesPerFrame = perFrame,
      .mChannelsPerFrame = channels,
      .mBitsPerChannel = bits,
      .mReserved = 0,
  };
}

std::string FourCC(UInt32 code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[size_t(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return text;
}

AudioObjectID AddDevice(const DeviceSpec& spec) {
  if (spec.uid.empty() || spec.inputChannels > 256 || spec.outputChannels > 256) return 0;
  auto d = std::make_shared<qrb::coreaudio::Device>();
  d->spec = spec;
  if (d->spec.inputFormat.mFormatID == 0)
    d->spec.inputFormat = PCMFormat(spec.sampleRate, spec.inputChannels, 32, true, false);
  for (UInt32 c = 0; c < spec.inputChannels; ++c)
    d->inputSources.push_back(c < spec.inputSignals.size()
                                  ? qrb::coreaudio::LoadSignal(spec.inputSignals[c])
                                  : qrb::coreaudio::LoadSignal({.kind = Signal::Kind::kTone, .frequency = 220.0 * (c + 1)}));
  d->inputCursor.assign(spec.inputChannels, 0);
  Server& s = Server::Get();
  d->id = s.NewObjectID();
  if (spec.inputChannels > 0) d->inputStream = s.NewObjectID();
  qrb::coreaudio::InitOutputStream(s, *d);
  {
    std::lock_guard guard(s.mutex);
    for (auto& [id, other] : s.devices)
      if (other->spec.uid == spec.uid) return 0;
    s.devices[d->id] = d;
    if (spec.defaultInput) s.defaultInput = d->id;
    if (spec.defaultOutput) s.defaultOutput = d->id;
  }
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  return d->id;
}

bool RemoveDevice(AudioObjectID device) {
  Server& s = Server::Get();
  auto d = FindLiveDevice(device);
  if (!d || d->aggregate) return false;
  s.StopIO(d);
  bool wasDefaultOutput = false;
  {
    std::lock_guard guard(s.mutex);
    s.devices.erase(device);
    if (s.defaultInput == device) s.defaultInput = 0;
    if (s.defaultOutput == device) s.defaultOutput = 0, wasDefaultOutput = true;
  }
  NotifyPropertyChanged(device, kAudioDevicePropertyDeviceIsAlive);
  if (wasDefaultOutput) NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyDevices);
  return true;
}

std::vector<DeviceInfo> Devices() {
  Server& s = Server::Get();
  std::vector<DeviceInfo> out;
  std::vector<std::shared_ptr<qrb::coreaudio::Device>> live;
  {
    std::lock_guard guard(s.mutex);
    for (auto& [id, d] : s.devices) live.push_back(d);
  }
  for (auto& d : live) {
    unsigned procs;
    {
      std::lock_guard io(d->ioMutex);
      procs = static_cast<unsigned>(d->procs.size());
    }
    std::lock_guard guard(s.mutex);
    out.push_back({.id = d->id, .uid = d->spec.uid, .name = d->spec.name, .transportType = d->spec.transportType,
                   .inputChannels = d->spec.inputChannels, .outputChannels = d->spec.outputChannels,
                   .bufferFrames = d->spec.bufferFrames, .sampleRate = d->spec.sampleRate, .aggregate = d->aggregate,
                   .isPrivate = d->isPrivate, .running = d->Running(), .owner = d->aggregate ? getpid() : 0,
                   .tapUIDs = d->tapUIDs, .ioProcs = procs, .cycles = d->cycles.load(),
                   .lastIOStatus = d->lastIOStatus.load()});
  }
  for (const auto& a : qrb::coreaudio::store::Aggregates())
    if (a.owner != getpid())
      out.push_back({.id = a.id, .uid = a.uid, .name = a.name, .aggregate = true, .isPrivate = a.isPrivate,
                     .owner = a.owner, .tapUIDs = a.tapUIDs});
  return out;
}

AudioObjectID AddProcess(const ProcessSpec& spec) {
  qrb::coreaudio::ProcessObject p{.pid = spec.pid,
                                  .bundleId = spec.bundleId.empty() ? ExecutableBundleID(spec.pid) : spec.bundleId,
                                  .source = qrb::coreaudio::LoadSignal(spec.signal),
                                  .running = spec.running};
  Server& s = Server::Get();
  p.id = s.NewObjectID();
  {
    std::lock_guard guard(s.mutex);
    s.processes[p.id] = p;
  }
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
  return p.id;
}

bool RemoveProcess(AudioObjectID process) {
  Server& s = Server::Get();
  {
    std::lock_guard guard(s.mutex);
    if (!s.processes.erase(process)) return false;
  }
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList);
  return true;
}

bool SetProcessSignal(AudioObjectID process, const Signal& signal) {
  qrb::coreaudio::SignalSource source = qrb::coreaudio::LoadSignal(signal);
  Server& s = Server::Get();
  std::lock_guard guard(s.mutex);
  auto it = s.processes.find(process);
  if (it == s.processes.end()) return false;
  it->second.source = source;
  for (auto& [id, tap] : s.taps) tap->cursor.erase(process);  // taps hear the new signal from its start
  return true;
}

bool SetProcessRunning(AudioObjectID process, bool running) {
  Server& s = Server::Get();
  {
    std::lock_guard guard(s.mutex);
    auto it = s.processes.find(process);
    if (it == s.processes.end()) return false;
    it->second.running = running;
  }
  NotifyPropertyChanged(process, kAudioProcessPropertyIsRunning);
  return true;
}

bool IsProcessMuted(AudioObjectID process) {
  Server& s = Server::Get();
  std::vector<std::pair<std::shared_ptr<qrb::coreaudio::Tap>, bool>> muting;
  std::vector<std::shared_ptr<qrb::coreaudio::Device>> aggregates;
  {
    std::lock_guard guard(s.mutex);
    auto p = s.processes.find(process);
    if (p == s.processes.end()) return false;
    for (auto& [id, tap] : s.taps) {
      int mute = tap->description->muteBehavior();
      if (mute != 0 && tap->Hears(p->second)) muting.emplace_back(tap, mute == 1);
    }
    for (auto& [id, d] : s.devices)
      if (d->aggregate) aggregates.push_back(d);
  }
  for (auto& [tap, always] : muting) {
    if (always) return true;
    for (auto& d : aggregates)
      if (d->Running() && std::find(d->tapUIDs.begin(), d->tapUIDs.end(), tap->uid) != d->tapUIDs.end()) return true;
  }
  return false;
}

std::vector<TapInfo> Taps() {
  Server& s = Server::Get();
  std::vector<TapInfo> out;
  AudioStreamBasicDescription fallback;
  {
    std::lock_guard guard(s.mutex);
    fallback = s.defaultTapFormat;
    for (auto& [id, t] : s.taps) {
      const CA::TapDescription& d = *t->description;
      out.push_back({.id = id, .owner = getpid(), .uid = t->uid, .name = d.name(), .uuid = d.UUID(),
                     .isPrivate = d.isPrivate(), .exclusive = d.isExclusive(), .muteBehavior = int(d.muteBehavior()),
                     .processes = d.processes(), .bundleIDs = d.bundleIDs(), .format = t->format,
                     .descriptionChanges = t->descriptionChanges});
    }
  }
  for (const auto& r : qrb::coreaudio::store::Taps())
    if (r.owner != getpid())
      out.push_back({.id = r.id, .owner = r.owner, .uid = r.uid, .name = r.name, .uuid = r.uuid,
                     .isPrivate = r.isPrivate, .exclusive = r.exclusive, .muteBehavior = r.muteBehavior,
                     .processes = r.processes, .bundleIDs = r.bundleIDs, .format = fallback});
  return out;
}

void SetDefaultTapFormat(const AudioStreamBasicDescription& format) {
  Server& s = Server::Get();
  std::lock_guard guard(s.mutex);
  s.defaultTapFormat = format;
}

bool SetTapFormat(AudioObjectID tap, const AudioStreamBasicDescription& format) {
  Server& s = Server::Get();
  {
    std::lock_guard guard(s.mutex);
    auto it = s.taps.find(tap);
    if (it == s.taps.end()) return false;
    it->second->format = format;
  }
  NotifyPropertyChanged(tap, kAudioTapPropertyFormat);
  return true;
}

void SetClockSpeed(double factor) { Server::Get().clockSpeed = factor > 0 ? factor : 1.0; }

bool SetDeliveryFault(AudioObjectID device, int bufferCountDelta, UInt32 shortBytes) {
  auto d = FindLiveDevice(device);
  if (!d) return false;
  std::lock_guard guard(Server::Get().mutex);
  d->bufferDelta = bufferCountDelta;
  d->shortBytes = shortBytes;
  return true;
}

std::vector<uint8_t> RecordedOutput(AudioObjectID device) {
  auto d = FindLiveDevice(device);
  if (!d) return {};
  std::lock_guard guard(d->recordMutex);
  return d->recorded;
}

void ClearRecordedOutput(AudioObjectID device) {
  if (auto d = FindLiveDevice(device)) {
    std::lock_guard guard(d->recordMutex);
    d->recorded.clear();
  }
}

std::vector<AURenderCallbackStruct> OutputUnitRenderCallbacks() { return qrb::coreaudio::OutputUnitCallbacks(); }

std::vector<IOProcedure> IOProcedures(AudioObjectID device) {
  std::vector<IOProcedure> procs;
  if (auto d = FindLiveDevice(device)) {
    std::lock_guard io(d->ioMutex);
    for (const auto& e : d->procs) procs.push_back({e.proc, e.client});
  }
  return procs;
}

void SetOutputUnitLatency(double seconds) { qrb::coreaudio::outputUnitLatency = seconds; }

bool SetDefaultOutputDevice(AudioObjectID device) {
  Server& s = Server::Get();
  if (device != 0 && !FindLiveDevice(device)) return false;
  {
    std::lock_guard guard(s.mutex);
    s.defaultOutput = device;
  }
  NotifyPropertyChanged(kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice);
  return true;
}

SharedDeviceState SharedState(const std::string& uid) {
  std::shared_ptr<qrb::coreaudio::Device> live;
  {
    std::lock_guard guard(Server::Get().mutex);
    for (auto& [id, d] : Server::Get().devices)
      if (d->spec.uid == uid) live = d;
  }
  if (live) return qrb::coreaudio::SharedStateOf(*live);
  qrb::coreaudio::device_state::State st = qrb::coreaudio::device_state::Get(uid, {});
  return {.hogOwner = st.hogOwner, .mixing = st.mixing, .physicalFormat = st.physicalFormat};
}

bool PostDeviceChanged(AudioObjectID device) {
  if (!FindLiveDevice(device)) return false;
  NotifyPropertyChanged(device, kAudioDevicePropertyDeviceHasChanged);
  return true;
}

void FailCall(const std::string& call, OSStatus status, unsigned times) { Server::Get().FailCall(call, status, times); }
void ClearFailures() { Server::Get().ClearFailures(); }
unsigned long CallCount(const std::string& call) { return Server::Get().CallCount(call); }

}  // namespace sim::audio_server
