// The property table of the four objects. Nothing is settable and nothing
// ever changes except whether the device is running.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "conference_device.h"
#include "identity.h"

namespace conference {
namespace {

// The layout the device prefers: stereo, no channel descriptions.
struct StereoLayout {
  AudioChannelLayoutTag tag;
  AudioChannelBitmap bitmap;
  UInt32 descriptions;
};
static_assert(sizeof(StereoLayout) == offsetof(AudioChannelLayout, mChannelDescriptions));

constexpr AudioStreamRangedDescription kRangedFormat = {kStreamFormat, {kSampleRate, kSampleRate}};

// One property's value: plain bytes, or a text that is handed out as a new
// CFString.
class Value {
 public:
  template <typename T>
  void Set(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(bytes_));
    std::memcpy(bytes_, &value, sizeof(T));
    size_ = sizeof(T);
  }
  void SetList(std::initializer_list<AudioObjectID> ids) {
    size_ = 0;
    for (AudioObjectID id : ids) {
      std::memcpy(bytes_ + size_, &id, sizeof id);
      size_ += sizeof id;
    }
  }
  void SetText(const char* utf8) {
    text_ = utf8;
    size_ = sizeof(CFStringRef);
  }

  UInt32 size() const { return size_; }

  void CopyTo(void* out) const {
    if (text_) {
      CFStringRef string = CFStringCreateWithCString(nullptr, text_, kCFStringEncodingUTF8);
      std::memcpy(out, &string, sizeof string);
    } else if (size_ > 0) {
      std::memcpy(out, bytes_, size_);
    }
  }

 private:
  alignas(8) unsigned char bytes_[sizeof(AudioStreamRangedDescription)] = {};
  UInt32 size_ = 0;
  const char* text_ = nullptr;
};

constexpr OSStatus kUnknown = kAudioHardwareUnknownPropertyError;
constexpr AudioObjectID kNoObject = kAudioObjectUnknown;

bool IsObject(AudioObjectID object) { return object >= kPlugInObject && object <= kOutputStream; }

// Streams and owned objects of the device, by scope.
void SetStreamsOfScope(AudioObjectPropertyScope scope, Value* value) {
  switch (scope) {
    case kAudioObjectPropertyScopeGlobal: value->SetList({kInputStream, kOutputStream}); break;
    case kAudioObjectPropertyScopeInput: value->SetList({kInputStream}); break;
    case kAudioObjectPropertyScopeOutput: value->SetList({kOutputStream}); break;
    default: value->SetList({}); break;
  }
}

// Properties every object has.
OSStatus LookUpCommon(AudioObjectID object, AudioObjectPropertySelector selector, Value* value) {
  switch (selector) {
    case kAudioObjectPropertyBaseClass: value->Set<AudioClassID>(kAudioObjectClassID); return 0;
    case kAudioObjectPropertyClass:
      value->Set<AudioClassID>(object == kPlugInObject   ? kAudioPlugInClassID
                               : object == kDeviceObject ? kAudioDeviceClassID
                                                         : kAudioStreamClassID);
      return 0;
    case kAudioObjectPropertyOwner:
      value->Set<AudioObjectID>(object == kPlugInObject   ? kNoObject
                                : object == kDeviceObject ? kPlugInObject
                                                          : kDeviceObject);
      return 0;
    case kAudioObjectPropertyName:
    case kAudioObjectPropertyManufacturer: value->SetText(kName); return 0;
    default: return kUnknown;
  }
}

OSStatus LookUpPlugIn(AudioObjectPropertySelector selector, UInt32 qualifierSize, const void* qualifier, Value* value) {
  switch (selector) {
    case kAudioObjectPropertyOwnedObjects:
    case kAudioPlugInPropertyDeviceList: value->SetList({kDeviceObject}); return 0;
    case kAudioPlugInPropertyBundleID: value->SetText(kBundleID); return 0;
    case kAudioPlugInPropertyBoxList:
    case kAudioPlugInPropertyClockDeviceList: value->SetList({}); return 0;
    case kAudioPlugInPropertyTranslateUIDToDevice: {
      if (qualifierSize != sizeof(CFStringRef) || !qualifier) return kAudioHardwareBadPropertySizeError;
      CFStringRef uid;
      std::memcpy(&uid, qualifier, sizeof uid);
      CFStringRef ours = CFStringCreateWithCString(nullptr, kDeviceUID, kCFStringEncodingUTF8);
      bool same = uid && ours && CFEqual(uid, ours);
      if (ours) CFRelease(ours);
      value->Set<AudioObjectID>(same ? kDeviceObject : kNoObject);
      return 0;
    }
    default: return kUnknown;
  }
}

OSStatus LookUpDevice(const AudioObjectPropertyAddress& address, Value* value) {
  switch (address.mSelector) {
    case kAudioObjectPropertyOwnedObjects:
    case kAudioDevicePropertyStreams: SetStreamsOfScope(address.mScope, value); return 0;
    case kAudioDevicePropertyDeviceUID: value->SetText(kDeviceUID); return 0;
    case kAudioDevicePropertyModelUID: value->SetText(kModelUID); return 0;
    case kAudioDevicePropertyTransportType: value->Set<UInt32>(kAudioDeviceTransportTypeVirtual); return 0;
    case kAudioDevicePropertyRelatedDevices: value->SetList({kDeviceObject}); return 0;
    case kAudioDevicePropertyClockDomain: value->Set<UInt32>(0); return 0;
    case kAudioDevicePropertyDeviceIsAlive: value->Set<UInt32>(1); return 0;
    case kAudioDevicePropertyDeviceIsRunning: value->Set<UInt32>(IsRunning() ? 1 : 0); return 0;
    case kAudioDevicePropertyDeviceCanBeDefaultDevice:
    case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
    case kAudioDevicePropertyIsHidden:
    case kAudioDevicePropertySafetyOffset: value->Set<UInt32>(0); return 0;
    case kAudioDevicePropertyLatency:
      value->Set<UInt32>(address.mScope == kAudioObjectPropertyScopeInput ? kLatencyFrames : 0);
      return 0;
    case kAudioDevicePropertyZeroTimeStampPeriod: value->Set<UInt32>(kZeroTimeStampPeriod); return 0;
    case kAudioDevicePropertyNominalSampleRate: value->Set<Float64>(kSampleRate); return 0;
    case kAudioDevicePropertyAvailableNominalSampleRates: value->Set(AudioValueRange{kSampleRate, kSampleRate}); return 0;
    case kAudioObjectPropertyControlList: value->SetList({}); return 0;
    case kAudioDevicePropertyPreferredChannelsForStereo: value->SetList({1, 2}); return 0;
    case kAudioDevicePropertyPreferredChannelLayout: value->Set(StereoLayout{kAudioChannelLayoutTag_Stereo, 0, 0}); return 0;
    default: return kUnknown;
  }
}

OSStatus LookUpStream(AudioObjectID stream, AudioObjectPropertySelector selector, Value* value) {
  bool input = stream == kInputStream;
  switch (selector) {
    case kAudioObjectPropertyOwnedObjects: value->SetList({}); return 0;
    case kAudioStreamPropertyIsActive:
    case kAudioStreamPropertyStartingChannel: value->Set<UInt32>(1); return 0;
    case kAudioStreamPropertyDirection: value->Set<UInt32>(input ? 1 : 0); return 0;
    case kAudioStreamPropertyTerminalType:
      value->Set<UInt32>(input ? kAudioStreamTerminalTypeMicrophone : kAudioStreamTerminalTypeLine);
      return 0;
    case kAudioStreamPropertyLatency: value->Set<UInt32>(0); return 0;
    case kAudioStreamPropertyPhysicalFormat:
    case kAudioStreamPropertyVirtualFormat: value->Set(kStreamFormat); return 0;
    case kAudioStreamPropertyAvailablePhysicalFormats:
    case kAudioStreamPropertyAvailableVirtualFormats: value->Set(kRangedFormat); return 0;
    default: return kUnknown;
  }
}

// The table's answer for a property of a known object: 0 with its value,
// 'who?' when the object has no such property, or the qualifier's error.
OSStatus LookUp(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32 qualifierSize,
                const void* qualifier, Value* value) {
  if (address.mElement != kAudioObjectPropertyElementMain) return kUnknown;
  OSStatus status = LookUpCommon(object, address.mSelector, value);
  if (status != kUnknown) return status;
  switch (object) {
    case kPlugInObject: return LookUpPlugIn(address.mSelector, qualifierSize, qualifier, value);
    case kDeviceObject: return LookUpDevice(address, value);
    case kInputStream:
    case kOutputStream: return LookUpStream(object, address.mSelector, value);
    default: return kUnknown;
  }
}

bool IsKnown(AudioObjectID object, const AudioObjectPropertyAddress& address) {
  Value value;
  // 'uidd' answers a size error without its qualifier, but the property exists.
  return LookUp(object, address, 0, nullptr, &value) != kUnknown;
}

}  // namespace

Boolean has(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* address) {
  return IsDriver(driver) && IsObject(object) && address && IsKnown(object, *address);
}

OSStatus settable(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t,
                  const AudioObjectPropertyAddress* address, Boolean* outSettable) {
  if (!outSettable || !address) return kAudioHardwareIllegalOperationError;
  if (!IsDriver(driver) || !IsObject(object) || !IsKnown(object, *address)) return kUnknown;
  *outSettable = false;
  return kAudioHardwareNoError;
}

OSStatus size(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* address,
              UInt32 qualifierSize, const void* qualifier, UInt32* outSize) {
  if (!IsDriver(driver) || !IsObject(object)) return kAudioHardwareBadObjectError;
  if (!address || !outSize) return kAudioHardwareIllegalOperationError;
  Value value;
  OSStatus status = LookUp(object, *address, qualifierSize, qualifier, &value);
  if (status == kAudioHardwareNoError) *outSize = value.size();
  return status;
}

OSStatus get(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* address,
             UInt32 qualifierSize, const void* qualifier, UInt32 inSize, UInt32* outSize, void* out) {
  if (!IsDriver(driver) || !IsObject(object)) return kAudioHardwareBadObjectError;
  if (!address || !outSize || !out) return kAudioHardwareIllegalOperationError;
  Value value;
  OSStatus status = LookUp(object, *address, qualifierSize, qualifier, &value);
  if (status != kAudioHardwareNoError) return status;
  if (inSize < value.size()) return kAudioHardwareBadPropertySizeError;
  value.CopyTo(out);
  *outSize = value.size();
  return kAudioHardwareNoError;
}

OSStatus set(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t, const AudioObjectPropertyAddress* address,
             UInt32, const void*, UInt32, const void*) {
  if (!IsDriver(driver) || !IsObject(object)) return kAudioHardwareBadObjectError;
  if (address && IsKnown(object, *address)) return kAudioHardwareIllegalOperationError;
  return kUnknown;
}

}  // namespace conference
