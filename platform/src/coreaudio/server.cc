// The server object: its tables, the default devices, call counting and
// failures on request, ids from the shared store.
#include "server.h"

#include <sim/audio_server_host.h>

#include "store.h"

namespace qrb::coreaudio {

Server& Server::Get() {
  static Server* server = new Server();  // lives as long as the process; IO threads may outlive statics
  return *server;
}

Server::Server() {
  defaultTapFormat = sim::audio_server::PCMFormat(48000, 2, 32, true, true);
  auto add = [this](sim::audio_server::DeviceSpec spec) {
    auto device = std::make_shared<Device>();
    device->id = NewObjectID();
    device->spec = std::move(spec);
    device->inputCursor.assign(device->spec.inputChannels, 0);
    InitOutputStream(*this, *device);
    devices[device->id] = device;
    return device->id;
  };
  sim::audio_server::DeviceSpec speaker{.uid = "BuiltInSpeakerDevice", .name = "Built-in Output", .outputChannels = 2};
  speaker.recordOutput = false;
  defaultOutput = add(speaker);
  defaultInput = add({.uid = "BuiltInMicrophoneDevice", .name = "Built-in Microphone", .inputChannels = 2});
}

OSStatus Server::Enter(const char* call, UInt32 selector) {
  std::lock_guard guard(callMutex_);
  std::string names[2] = {call, selector ? std::string(call) + "/" + sim::audio_server::FourCC(selector) : ""};
  OSStatus status = kAudioHardwareNoError;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    ++counts_[name];
    auto it = failures_.find(name);
    if (status == kAudioHardwareNoError && it != failures_.end() && it->second.second > 0) {
      status = it->second.first;
      if (--it->second.second == 0) failures_.erase(it);
    }
  }
  return status;
}

void Server::FailCall(const std::string& call, OSStatus status, unsigned times) {
  std::lock_guard guard(callMutex_);
  if (times == 0) failures_.erase(call);
  else failures_[call] = {status, times};
}

void Server::ClearFailures() {
  std::lock_guard guard(callMutex_);
  failures_.clear();
}

unsigned long Server::CallCount(const std::string& call) {
  std::lock_guard guard(callMutex_);
  auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

AudioObjectID Server::NewObjectID() {
  AudioObjectID id = store::NewObjectID();
  if (id == 0) {
    std::lock_guard guard(callMutex_);
    id = ++fallbackID_;  // no usable store: ids of this process only
  }
  return id;
}

std::shared_ptr<Device> Server::FindDevice(AudioObjectID id) {
  std::lock_guard guard(mutex);
  auto it = devices.find(id);
  return it == devices.end() ? nullptr : it->second;
}

std::string CFStringToStd(CFStringRef text) {
  if (!text) return {};
  if (const char* direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) return direct;
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::string out(static_cast<size_t>(size), '\0');
  if (!CFStringGetCString(text, out.data(), size, kCFStringEncodingUTF8)) return {};
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

CFStringRef StdToCFString(const std::string& text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

std::string NewUUIDString() {
  CFUUIDRef uuid = CFUUIDCreate(kCFAllocatorDefault);
  std::string text = sim::AudioUUIDString(uuid);
  CFRelease(uuid);
  return text;
}

}  // namespace qrb::coreaudio
