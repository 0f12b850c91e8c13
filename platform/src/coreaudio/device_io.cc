// IO procedures and the device IO thread "qrb-audio-io": every cycle waits one
// buffer's time on the device clock, renders the buffer's input (a tap's mix
// for an aggregate, the channel signals for an input device) into the
// device's format and calls every started procedure with the cycle's sample
// and host times.
#include <mach/mach_time.h>
#include <pthread/pthread.h>

#include <algorithm>
#include <chrono>

#include "server.h"

namespace qrb::coreaudio {
namespace {

thread_local const Device* currentIODevice = nullptr;

struct Cycle {
  UInt32 frames = 0;
  Float64 rate = 48000;
  std::vector<float> source;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<uint8_t> shortBuffer, extraBuffer;
  std::vector<uint8_t> listBytes;
  std::vector<std::vector<uint8_t>> outputs;
  std::vector<uint8_t> outputListBytes;
};

// Renders the next input of a device into cycle.buffers (under the server's mutex).
void RenderInput(Device& d, Cycle& cycle) {
  Server& server = Server::Get();
  std::lock_guard guard(server.mutex);
  cycle.frames = std::max<UInt32>(d.spec.bufferFrames, 1);
  cycle.buffers.clear();
  if (d.aggregate) {
    for (auto& [id, tap] : server.taps) {
      if (std::find(d.tapUIDs.begin(), d.tapUIDs.end(), tap->uid) == d.tapUIDs.end()) continue;
      cycle.rate = tap->format.mSampleRate > 0 ? tap->format.mSampleRate : 48000;
      cycle.source.resize(size_t(cycle.frames) * 2);
      // A tap that hears no playing process delivers nothing.
      if (!RenderTap(*tap, server.processes, cycle.frames, cycle.source.data())) return;
      EncodeFrames(cycle.source.data(), 2, cycle.frames, tap->format, &cycle.buffers);
      return;
    }
    return;
  }
  cycle.rate = d.spec.sampleRate > 0 ? d.spec.sampleRate : 48000;
  UInt32 channels = d.spec.inputChannels;
  if (channels == 0) return;
  cycle.source.resize(size_t(cycle.frames) * channels);
  for (UInt32 c = 0; c < channels; ++c) {
    const SignalSource& chosen = d.inputSources[c];
    for (UInt32 i = 0; i < cycle.frames; ++i) {
      float l, r;
      chosen.Sample(d.inputCursor[c] + i, cycle.rate, &l, &r);
      cycle.source[size_t(i) * channels + c] = l;
    }
    d.inputCursor[c] += cycle.frames;
  }
  EncodeFrames(cycle.source.data(), channels, cycle.frames, d.spec.inputFormat, &cycle.buffers);
}

AudioBufferList* MakeList(std::vector<std::vector<uint8_t>>& buffers, UInt32 channelsPerBuffer,
                          std::vector<uint8_t>* bytes) {
  size_t n = buffers.size();
  bytes->assign(offsetof(AudioBufferList, mBuffers) + std::max<size_t>(n, 1) * sizeof(AudioBuffer), 0);
  auto* list = reinterpret_cast<AudioBufferList*>(bytes->data());
  list->mNumberBuffers = static_cast<UInt32>(n);
  for (size_t i = 0; i < n; ++i)
    list->mBuffers[i] = {channelsPerBuffer, static_cast<UInt32>(buffers[i].size()), buffers[i].data()};
  return list;
}

// Applies a delivery fault asked for by a test: more or fewer buffers, a short last one.
void ApplyFault(const Device& d, Cycle& cycle) {
  if (d.bufferDelta > 0 && !cycle.buffers.empty()) {
    cycle.extraBuffer = cycle.buffers.back();
    for (int i = 0; i < d.bufferDelta; ++i) cycle.buffers.push_back(cycle.extraBuffer);
  } else if (d.bufferDelta < 0) {
    size_t drop = std::min<size_t>(cycle.buffers.size(), size_t(-d.bufferDelta));
    cycle.buffers.resize(cycle.buffers.size() - drop);
  }
  if (d.shortBytes > 0 && !cycle.buffers.empty() && d.shortBytes < cycle.buffers.back().size())
    cycle.buffers.back().resize(d.shortBytes);  // a buffer of exactly that size, so over-reads are caught
}

void RunCycles(std::shared_ptr<Device> d) {
  pthread_setname_np("qrb-audio-io");
  currentIODevice = d.get();
  Server& server = Server::Get();
  Cycle cycle;
  Float64 sampleTime = 0;
  auto deadline = std::chrono::steady_clock::now();
  while (!d->stopping.load(std::memory_order_acquire)) {
    RenderInput(*d, cycle);
    ApplyFault(*d, cycle);
    UInt32 perBuffer = 1;
    if (!cycle.buffers.empty()) {
      const AudioStreamBasicDescription* f = nullptr;
      AudioStreamBasicDescription tapFormat{};
      if (d->aggregate) {
        std::lock_guard guard(server.mutex);
        for (auto& [id, tap] : server.taps)
          if (std::find(d->tapUIDs.begin(), d->tapUIDs.end(), tap->uid) != d->tapUIDs.end()) {
            tapFormat = tap->format;
            f = &tapFormat;
            break;
          }
      } else {
        f = &d->spec.inputFormat;
      }
      if (f && IsInterleaved(*f)) perBuffer = f->mChannelsPerFrame;
    }
    AudioBufferList* input = MakeList(cycle.buffers, perBuffer, &cycle.listBytes);
    AudioStreamBasicDescription outFormat{};
    if (d->outputStream) {
      std::lock_guard guard(server.mutex);
      outFormat = VirtualFormat(d->physicalFormat);
      if (d->spec.inputChannels == 0 && !d->aggregate && outFormat.mSampleRate > 0) cycle.rate = outFormat.mSampleRate;
    }
    cycle.outputs.assign(d->outputStream ? 1 : 0, std::vector<uint8_t>(size_t(cycle.frames) * outFormat.mBytesPerFrame, 0));
    if (d->shortBytes > 0 && !cycle.outputs.empty() && d->shortBytes < cycle.outputs[0].size())
      cycle.outputs[0].resize(d->shortBytes);
    AudioBufferList* output = MakeList(cycle.outputs, outFormat.mChannelsPerFrame, &cycle.outputListBytes);

    double speed = std::max(server.clockSpeed.load(), 1e-3);
    deadline += std::chrono::nanoseconds(static_cast<int64_t>(1e9 * cycle.frames / cycle.rate / speed));
    std::this_thread::sleep_until(deadline);
    if (d->stopping.load(std::memory_order_acquire)) break;

    AudioTimeStamp now{};
    now.mSampleTime = sampleTime;
    now.mHostTime = mach_absolute_time();
    now.mRateScalar = 1;
    now.mFlags = kAudioTimeStampSampleHostTimeValid;
    AudioTimeStamp outputTime = now;
    outputTime.mSampleTime = sampleTime + cycle.frames;
    {
      std::lock_guard io(d->ioMutex);
      for (const IOProcEntry& e : d->procs)
        if (e.started) d->lastIOStatus = e.proc(d->id, &now, input, &now, output, &outputTime, e.client);
    }
    if (d->outputStream) RecordOutput(*d, *output);
    d->cycles.fetch_add(1, std::memory_order_relaxed);
    sampleTime += cycle.frames;
  }
}

bool AnyStarted(Device& d) {
  std::lock_guard io(d.ioMutex);
  return std::any_of(d.procs.begin(), d.procs.end(), [](const IOProcEntry& e) { return e.started; });
}

}  // namespace

void Server::UpdateIO(const std::shared_ptr<Device>& device) {
  if (!AnyStarted(*device)) return StopIO(device);
  std::lock_guard control(device->controlMutex);
  if (device->thread.joinable()) return;
  device->stopping = false;
  device->running.store(true, std::memory_order_release);
  device->thread = std::thread(RunCycles, device);
}

void Server::StopIO(const std::shared_ptr<Device>& device) {
  std::lock_guard control(device->controlMutex);
  if (!device->thread.joinable()) return;
  device->stopping = true;
  if (device->OnIOThread()) device->thread.detach();  // stopped from its own procedure
  else device->thread.join();
  device->running.store(false, std::memory_order_release);
}

bool Device::OnIOThread() const { return currentIODevice == this; }

}  // namespace qrb::coreaudio

using namespace qrb::coreaudio;

extern "C" OSStatus AudioDeviceCreateIOProcID(AudioObjectID device, AudioDeviceIOProc proc, void* clientData,
                                              AudioDeviceIOProcID* outProcID) {
  Server& server = Server::Get();
  if (OSStatus s = server.Enter("AudioDeviceCreateIOProcID")) return s;
  if (!proc || !outProcID) return kAudioHardwareIllegalOperationError;
  auto d = server.FindDevice(device);
  if (!d) return kAudioHardwareBadDeviceError;
  std::lock_guard io(d->ioMutex);
  for (const IOProcEntry& e : d->procs)
    if (e.proc == proc) return kAudioHardwareIllegalOperationError;
  d->procs.push_back({proc, clientData, false});
  *outProcID = proc;
  return kAudioHardwareNoError;
}

extern "C" OSStatus AudioDeviceDestroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) {
  Server& server = Server::Get();
  if (OSStatus s = server.Enter("AudioDeviceDestroyIOProcID")) return s;
  auto d = server.FindDevice(device);
  if (!d) return kAudioHardwareBadDeviceError;
  {
    std::unique_lock io(d->ioMutex, std::defer_lock);
    if (!d->OnIOThread()) io.lock();  // a procedure destroying itself already holds it
    auto it = std::find_if(d->procs.begin(), d->procs.end(), [&](const IOProcEntry& e) { return e.proc == procID; });
    if (it == d->procs.end()) return kAudioHardwareIllegalOperationError;
    d->procs.erase(it);
  }
  server.UpdateIO(d);
  return kAudioHardwareNoError;
}

static OSStatus SetStarted(const char* call, AudioObjectID device, AudioDeviceIOProcID procID, bool started) {
  Server& server = Server::Get();
  if (OSStatus s = server.Enter(call)) return s;
  auto d = server.FindDevice(device);
  if (!d) return kAudioHardwareBadDeviceError;
  {
    std::lock_guard io(d->ioMutex);
    auto it = std::find_if(d->procs.begin(), d->procs.end(), [&](const IOProcEntry& e) { return e.proc == procID; });
    if (it == d->procs.end()) return kAudioHardwareIllegalOperationError;
    it->started = started;
  }
  server.UpdateIO(d);
  NotifyPropertyChanged(device, kAudioDevicePropertyDeviceIsRunning);
  return kAudioHardwareNoError;
}

extern "C" OSStatus AudioDeviceStart(AudioObjectID device, AudioDeviceIOProcID procID) {
  return SetStarted("AudioDeviceStart", device, procID, true);
}

extern "C" OSStatus AudioDeviceStop(AudioObjectID device, AudioDeviceIOProcID procID) {
  return SetStarted("AudioDeviceStop", device, procID, false);
}
