// Loading a driver plug-in and the calls the audio server makes on it outside
// the IO cycle.
#include <dlfcn.h>
#include <sim/audio_server_host.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace sim {
namespace {

// The host keeps no storage for drivers: none of this system's drivers uses it.
OSStatus CopyFromStorage(AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef* outData) {
  if (outData) *outData = nullptr;
  return kAudioHardwareUnsupportedOperationError;
}
OSStatus WriteToStorage(AudioServerPlugInHostRef, CFStringRef, CFPropertyListRef) {
  return kAudioHardwareUnsupportedOperationError;
}
OSStatus DeleteFromStorage(AudioServerPlugInHostRef, CFStringRef) { return kAudioHardwareUnsupportedOperationError; }
OSStatus RequestDeviceConfigurationChange(AudioServerPlugInHostRef, AudioObjectID, UInt64, void*) {
  return kAudioHardwareUnsupportedOperationError;
}

AudioServerPlugInClientInfo ClientInfo(UInt32 clientID) {
  return AudioServerPlugInClientInfo{clientID, getpid(), true, nullptr};
}

}  // namespace

AudioServerDriverHost::AudioServerDriverHost(const std::string& descriptionPath)
    : bundle_(ReadAudioDriverBundle(descriptionPath)) {
  host_.calls = {PropertiesChanged, CopyFromStorage, WriteToStorage, DeleteFromStorage,
                 RequestDeviceConfigurationChange};
  host_.owner = this;

  void* module = dlopen(bundle_.executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw std::runtime_error("audio driver " + bundle_.executablePath + ": " + dlerror());
  factory_ = reinterpret_cast<CFPlugInFactoryFunction>(dlsym(module, bundle_.factoryName.c_str()));
  if (!factory_) throw std::runtime_error("audio driver " + bundle_.executablePath + ": no factory " + bundle_.factoryName);

  // The factory answers an IUnknown-shaped instance; the server then asks it
  // for the driver interface and lets go of the instance's own reference.
  void* instance = factory_(kCFAllocatorDefault, kAudioServerPlugInTypeUUID);
  if (!instance)
    throw std::runtime_error("audio driver " + bundle_.executablePath + ": the factory made no audio-server plug-in");
  IUnknownVTbl** unknown = static_cast<IUnknownVTbl**>(instance);
  void* driver = nullptr;
  HRESULT result = (*unknown)->QueryInterface(unknown, CFUUIDGetUUIDBytes(kAudioServerPlugInDriverInterfaceUUID), &driver);
  (*unknown)->Release(unknown);
  if (result != S_OK || !driver)
    throw std::runtime_error("audio driver " + bundle_.executablePath + ": no audio-server driver interface");
  driver_ = static_cast<AudioServerPlugInDriverRef>(driver);
}

AudioServerDriverHost::~AudioServerDriverHost() {
  if (ioThread_.joinable()) StopRealTimeIO();
}

unsigned AudioServerDriverHost::propertiesChangedCount() const {
  std::lock_guard<std::mutex> lock(hostMutex_);
  return propertiesChanged_;
}

OSStatus AudioServerDriverHost::PropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID, UInt32,
                                                  const AudioObjectPropertyAddress*) {
  auto* side = reinterpret_cast<const HostSide*>(host);
  std::lock_guard<std::mutex> lock(side->owner->hostMutex_);
  ++side->owner->propertiesChanged_;
  return kAudioHardwareNoError;
}

OSStatus AudioServerDriverHost::Initialize() {
  OSStatus status = calls().Initialize(driver_, hostInterface());
  if (status != kAudioHardwareNoError) return status;

  // The first device of the plug-in, with its first input and output stream.
  std::vector<AudioObjectID> ids;
  status = GetObjectList(kAudioObjectPlugInObject,
                         {kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
                         &ids);
  if (status != kAudioHardwareNoError || ids.empty()) return status ? status : kAudioHardwareBadDeviceError;
  device_ = AudioDriverDevice{};
  device_.device = ids.front();
  for (auto [scope, stream] : {std::pair{kAudioObjectPropertyScopeInput, &device_.inputStream},
                               std::pair{kAudioObjectPropertyScopeOutput, &device_.outputStream}}) {
    status = GetObjectList(device_.device, {kAudioDevicePropertyStreams, scope, kAudioObjectPropertyElementMain}, &ids);
    if (status != kAudioHardwareNoError) return status;
    if (!ids.empty()) *stream = ids.front();
  }
  std::vector<uint8_t> format;
  status = GetProperty(device_.outputStream,
                       {kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain},
                       &format);
  if (status != kAudioHardwareNoError) return status;
  if (format.size() != sizeof(AudioStreamBasicDescription)) return kAudioHardwareBadPropertySizeError;
  AudioStreamBasicDescription description;
  std::memcpy(&description, format.data(), sizeof description);
  device_.channels = description.mChannelsPerFrame;
  device_.sampleRate = description.mSampleRate;
  return kAudioHardwareNoError;
}

OSStatus AudioServerDriverHost::GetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                    UInt32* size, UInt32 qualifierSize, const void* qualifier) const {
  return calls().GetPropertyDataSize(driver_, object, getpid(), &address, qualifierSize, qualifier, size);
}

OSStatus AudioServerDriverHost::GetProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            std::vector<uint8_t>* data, UInt32 qualifierSize,
                                            const void* qualifier) const {
  UInt32 size = 0;
  OSStatus status = GetPropertyDataSize(object, address, &size, qualifierSize, qualifier);
  if (status != kAudioHardwareNoError) return status;
  data->assign(size, 0);
  UInt32 written = 0;
  // A zero-sized value still needs somewhere to go.
  uint8_t empty = 0;
  status = calls().GetPropertyData(driver_, object, getpid(), &address, qualifierSize, qualifier, size, &written,
                                   size ? data->data() : &empty);
  if (status == kAudioHardwareNoError) data->resize(written);
  return status;
}

OSStatus AudioServerDriverHost::GetString(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                          std::string* text) const {
  std::vector<uint8_t> data;
  OSStatus status = GetProperty(object, address, &data);
  if (status != kAudioHardwareNoError) return status;
  if (data.size() != sizeof(CFStringRef)) return kAudioHardwareBadPropertySizeError;
  CFStringRef string;
  std::memcpy(&string, data.data(), sizeof string);
  if (!string) return kAudioHardwareUnspecifiedError;
  char buffer[1024];
  bool converted = CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(string);
  if (!converted) return kAudioHardwareBadPropertySizeError;
  *text = buffer;
  return kAudioHardwareNoError;
}

OSStatus AudioServerDriverHost::GetObjectList(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                              std::vector<AudioObjectID>* ids) const {
  std::vector<uint8_t> data;
  OSStatus status = GetProperty(object, address, &data);
  if (status != kAudioHardwareNoError) return status;
  if (data.size() % sizeof(AudioObjectID) != 0) return kAudioHardwareBadPropertySizeError;
  ids->assign(data.size() / sizeof(AudioObjectID), kAudioObjectUnknown);
  if (!data.empty()) std::memcpy(ids->data(), data.data(), data.size());
  return kAudioHardwareNoError;
}

OSStatus AudioServerDriverHost::SetProperty(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                            const void* data, UInt32 size) const {
  return calls().SetPropertyData(driver_, object, getpid(), &address, 0, nullptr, size, data);
}

OSStatus AudioServerDriverHost::AddClient(UInt32 clientID) {
  AudioServerPlugInClientInfo info = ClientInfo(clientID);
  return calls().AddDeviceClient(driver_, device_.device, &info);
}

OSStatus AudioServerDriverHost::RemoveClient(UInt32 clientID) {
  AudioServerPlugInClientInfo info = ClientInfo(clientID);
  return calls().RemoveDeviceClient(driver_, device_.device, &info);
}

OSStatus AudioServerDriverHost::StartIO(UInt32 clientID) { return calls().StartIO(driver_, device_.device, clientID); }

OSStatus AudioServerDriverHost::StopIO(UInt32 clientID) { return calls().StopIO(driver_, device_.device, clientID); }

OSStatus AudioServerDriverHost::GetZeroTimeStamp(UInt32 clientID, Float64* sampleTime, UInt64* hostTime,
                                                 UInt64* seed) {
  return calls().GetZeroTimeStamp(driver_, device_.device, clientID, sampleTime, hostTime, seed);
}

}  // namespace sim
