// The property table: every object, selector and scope the device answers,
// the sizes, short buffers, and the answers for everything it does not have.
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>

#include "device_fixture.h"

namespace conference_test {
namespace {

constexpr UInt32 kGlobal = kAudioObjectPropertyScopeGlobal;
constexpr UInt32 kInScope = kAudioObjectPropertyScopeInput;
constexpr UInt32 kOutScope = kAudioObjectPropertyScopeOutput;
constexpr char kName[] = "QRB Марло";

// What a property answers: a status, and for 0 either bytes or a text.
struct Answer {
  OSStatus status = kAudioHardwareNoError;
  std::vector<uint8_t> bytes;
  std::optional<std::string> text;
};

template <typename T>
Answer Value(const T& value) {
  Answer answer;
  answer.bytes.resize(sizeof(T));
  std::memcpy(answer.bytes.data(), &value, sizeof(T));
  return answer;
}
Answer U32(UInt32 value) { return Value(value); }
Answer Ids(std::vector<UInt32> ids) {
  Answer answer;
  answer.bytes.resize(ids.size() * sizeof(UInt32));
  if (!ids.empty()) std::memcpy(answer.bytes.data(), ids.data(), answer.bytes.size());
  return answer;
}
Answer Text(std::string text) {
  Answer answer;
  answer.text = std::move(text);
  return answer;
}
Answer Unknown() { return Answer{kAudioHardwareUnknownPropertyError, {}, std::nullopt}; }

const AudioStreamBasicDescription kFormat = {48000.0, kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
const AudioStreamRangedDescription kRanged = {kFormat, {48000.0, 48000.0}};
// Stereo layout tag, no bitmap, no channel descriptions: 12 bytes.
const UInt32 kStereoLayout[3] = {6619138, 0, 0};

struct Case {
  AudioObjectID object;
  AudioObjectPropertySelector selector;
  AudioObjectPropertyScope scope;
  Answer answer;
};

std::vector<Case> PropertyTable() {
  const std::string prefix = QRB_VENDOR_PREFIX;
  std::vector<Case> cases;
  for (AudioObjectID object : {kPlugIn, kDevice, kInput, kOutput}) {
    cases.push_back({object, kAudioObjectPropertyBaseClass, kGlobal, U32(kAudioObjectClassID)});
    cases.push_back({object, kAudioObjectPropertyName, kGlobal, Text(kName)});
    cases.push_back({object, kAudioObjectPropertyManufacturer, kOutScope, Text(kName)});
    cases.push_back({object, AUDIO_FOURCC('f', 's', 'i', 'z'), kGlobal, Unknown()});
  }
  std::vector<Case> rows = {
      {kPlugIn, kAudioObjectPropertyClass, kGlobal, U32(kAudioPlugInClassID)},
      {kDevice, kAudioObjectPropertyClass, kGlobal, U32(kAudioDeviceClassID)},
      {kInput, kAudioObjectPropertyClass, kGlobal, U32(kAudioStreamClassID)},
      {kOutput, kAudioObjectPropertyClass, kGlobal, U32(kAudioStreamClassID)},
      {kPlugIn, kAudioObjectPropertyOwner, kGlobal, U32(0)},
      {kDevice, kAudioObjectPropertyOwner, kGlobal, U32(1)},
      {kInput, kAudioObjectPropertyOwner, kGlobal, U32(2)},
      {kOutput, kAudioObjectPropertyOwner, kGlobal, U32(2)},
      // The plug-in.
      {kPlugIn, kAudioObjectPropertyOwnedObjects, kGlobal, Ids({2})},
      {kPlugIn, kAudioPlugInPropertyBundleID, kGlobal, Text(prefix + ".studio.conference")},
      {kPlugIn, kAudioPlugInPropertyDeviceList, kGlobal, Ids({2})},
      {kPlugIn, kAudioPlugInPropertyBoxList, kGlobal, Ids({})},
      {kPlugIn, kAudioPlugInPropertyClockDeviceList, kGlobal, Ids({})},
      {kPlugIn, kAudioDevicePropertyDeviceUID, kGlobal, Unknown()},
      {kPlugIn, kAudioDevicePropertyStreams, kGlobal, Unknown()},
      // The device.
      {kDevice, kAudioObjectPropertyOwnedObjects, kGlobal, Ids({3, 4})},
      {kDevice, kAudioObjectPropertyOwnedObjects, kInScope, Ids({3})},
      {kDevice, kAudioObjectPropertyOwnedObjects, kOutScope, Ids({4})},
      {kDevice, kAudioDevicePropertyDeviceUID, kGlobal, Text(prefix + ".studio.conference.device")},
      {kDevice, kAudioDevicePropertyModelUID, kGlobal, Text(prefix + ".studio.conference.model.v1")},
      {kDevice, kAudioDevicePropertyTransportType, kGlobal, U32(kAudioDeviceTransportTypeVirtual)},
      {kDevice, kAudioDevicePropertyRelatedDevices, kGlobal, Ids({2})},
      {kDevice, kAudioDevicePropertyClockDomain, kGlobal, U32(0)},
      {kDevice, kAudioDevicePropertyDeviceIsAlive, kGlobal, U32(1)},
      {kDevice, kAudioDevicePropertyDeviceIsRunning, kGlobal, U32(0)},
      {kDevice, kAudioDevicePropertyDeviceCanBeDefaultDevice, kGlobal, U32(0)},
      {kDevice, kAudioDevicePropertyDeviceCanBeDefaultDevice, kOutScope, U32(0)},
      {kDevice, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, kGlobal, U32(0)},
      {kDevice, kAudioDevicePropertyIsHidden, kGlobal, U32(0)},
      {kDevice, kAudioDevicePropertySafetyOffset, kInScope, U32(0)},
      {kDevice, kAudioDevicePropertyLatency, kInScope, U32(1024)},
      {kDevice, kAudioDevicePropertyLatency, kOutScope, U32(0)},
      {kDevice, kAudioDevicePropertyLatency, kGlobal, U32(0)},
      {kDevice, kAudioDevicePropertyZeroTimeStampPeriod, kGlobal, U32(512)},
      {kDevice, kAudioDevicePropertyNominalSampleRate, kGlobal, Value(Float64{48000.0})},
      {kDevice, kAudioDevicePropertyAvailableNominalSampleRates, kGlobal, Value(AudioValueRange{48000.0, 48000.0})},
      {kDevice, kAudioDevicePropertyStreams, kGlobal, Ids({3, 4})},
      {kDevice, kAudioDevicePropertyStreams, kInScope, Ids({3})},
      {kDevice, kAudioDevicePropertyStreams, kOutScope, Ids({4})},
      {kDevice, kAudioObjectPropertyControlList, kGlobal, Ids({})},
      {kDevice, kAudioDevicePropertyPreferredChannelsForStereo, kOutScope, Ids({1, 2})},
      {kDevice, kAudioDevicePropertyPreferredChannelLayout, kOutScope, Value(kStereoLayout)},
      {kDevice, kAudioPlugInPropertyBundleID, kGlobal, Unknown()},
      {kDevice, kAudioStreamPropertyDirection, kGlobal, Unknown()},
      {kDevice, kAudioStreamPropertyVirtualFormat, kGlobal, Unknown()},
      // The streams.
      {kInput, kAudioObjectPropertyOwnedObjects, kGlobal, Ids({})},
      {kOutput, kAudioObjectPropertyOwnedObjects, kGlobal, Ids({})},
      {kInput, kAudioStreamPropertyIsActive, kGlobal, U32(1)},
      {kOutput, kAudioStreamPropertyIsActive, kGlobal, U32(1)},
      {kInput, kAudioStreamPropertyStartingChannel, kGlobal, U32(1)},
      {kOutput, kAudioStreamPropertyStartingChannel, kGlobal, U32(1)},
      {kInput, kAudioStreamPropertyDirection, kGlobal, U32(1)},
      {kOutput, kAudioStreamPropertyDirection, kGlobal, U32(0)},
      {kInput, kAudioStreamPropertyTerminalType, kGlobal, U32(kAudioStreamTerminalTypeMicrophone)},
      {kOutput, kAudioStreamPropertyTerminalType, kGlobal, U32(kAudioStreamTerminalTypeLine)},
      {kInput, kAudioStreamPropertyLatency, kInScope, U32(0)},
      {kOutput, kAudioStreamPropertyLatency, kGlobal, U32(0)},
      {kInput, kAudioStreamPropertyPhysicalFormat, kGlobal, Value(kFormat)},
      {kOutput, kAudioStreamPropertyVirtualFormat, kGlobal, Value(kFormat)},
      {kInput, kAudioStreamPropertyAvailablePhysicalFormats, kGlobal, Value(kRanged)},
      {kOutput, kAudioStreamPropertyAvailableVirtualFormats, kGlobal, Value(kRanged)},
      {kInput, kAudioDevicePropertyNominalSampleRate, kGlobal, Unknown()},
      {kOutput, kAudioPlugInPropertyDeviceList, kGlobal, Unknown()},
  };
  cases.insert(cases.end(), rows.begin(), rows.end());
  return cases;
}

class PropertyTest : public DeviceTest {
 protected:
  // Checks one property through every call that reaches the table.
  void Check(const Case& c) {
    SCOPED_TRACE("object " + std::to_string(c.object) + " " + FourCC(c.selector) + " " + FourCC(c.scope));
    const AudioObjectPropertyAddress address = Address(c.selector, c.scope);
    const pid_t pid = getpid();
    const bool known = c.answer.status == kAudioHardwareNoError;
    EXPECT_EQ(calls().HasProperty(driver(), c.object, pid, &address), known);

    Boolean settable = true;
    EXPECT_EQ(calls().IsPropertySettable(driver(), c.object, pid, &address, &settable), c.answer.status);
    if (known) {
      EXPECT_FALSE(settable);
    }
    UInt32 data = 0;
    EXPECT_EQ(host().SetProperty(c.object, address, &data, sizeof data),
              known ? kAudioHardwareIllegalOperationError : kAudioHardwareUnknownPropertyError);

    UInt32 size = 0xDEAD;
    ASSERT_EQ(host().GetPropertyDataSize(c.object, address, &size), c.answer.status);
    if (!known) return;

    if (c.answer.text) {
      EXPECT_EQ(size, sizeof(CFStringRef));
      std::string text;
      ASSERT_EQ(host().GetString(c.object, address, &text), kAudioHardwareNoError);
      EXPECT_EQ(text, *c.answer.text);
    } else {
      EXPECT_EQ(size, c.answer.bytes.size());
      std::vector<uint8_t> bytes;
      ASSERT_EQ(host().GetProperty(c.object, address, &bytes), kAudioHardwareNoError);
      EXPECT_EQ(bytes, c.answer.bytes);
    }

    // A buffer one byte short of the value is refused and left alone.
    if (size > 0) {
      std::vector<uint8_t> buffer(size, 0xA5);
      UInt32 written = 0xDEAD;
      EXPECT_EQ(calls().GetPropertyData(driver(), c.object, pid, &address, 0, nullptr, size - 1, &written, buffer.data()),
                kAudioHardwareBadPropertySizeError);
      EXPECT_EQ(buffer, std::vector<uint8_t>(size, 0xA5));
      EXPECT_EQ(written, 0xDEADu);
    }
  }
};

TEST_F(PropertyTest, TableAnswersEveryObjectSelectorAndScope) {
  for (const Case& c : PropertyTable()) Check(c);
}

TEST_F(PropertyTest, OnlyTheMainElementExists) {
  for (AudioObjectID object : {kPlugIn, kDevice, kInput, kOutput}) {
    AudioObjectPropertyAddress address = Address(kAudioObjectPropertyClass, kAudioObjectPropertyScopeGlobal, 1);
    UInt32 size = 0;
    EXPECT_FALSE(calls().HasProperty(driver(), object, getpid(), &address));
    EXPECT_EQ(host().GetPropertyDataSize(object, address, &size), kAudioHardwareUnknownPropertyError);
  }
}

TEST_F(PropertyTest, StringsAreNewReferences) {
  std::vector<uint8_t> data;
  ASSERT_EQ(host().GetProperty(kDevice, Address(kAudioObjectPropertyName), &data), kAudioHardwareNoError);
  CFStringRef first;
  std::memcpy(&first, data.data(), sizeof first);
  ASSERT_EQ(host().GetProperty(kDevice, Address(kAudioObjectPropertyName), &data), kAudioHardwareNoError);
  CFStringRef second;
  std::memcpy(&second, data.data(), sizeof second);
  EXPECT_EQ(CFGetRetainCount(first), 1);
  CFRelease(first);
  EXPECT_EQ(CFGetRetainCount(second), 1);
  CFRelease(second);
}

TEST_F(PropertyTest, TranslateUIDToDeviceWantsOneStringQualifier) {
  const AudioObjectPropertyAddress address = Address(kAudioPlugInPropertyTranslateUIDToDevice);
  EXPECT_TRUE(calls().HasProperty(driver(), kPlugIn, getpid(), &address));
  Boolean settable = true;
  EXPECT_EQ(calls().IsPropertySettable(driver(), kPlugIn, getpid(), &address, &settable), kAudioHardwareNoError);
  EXPECT_FALSE(settable);

  CFStringRef device = CFStringCreateWithCString(nullptr, QRB_VENDOR_PREFIX ".studio.conference.device", kCFStringEncodingUTF8);
  CFStringRef model = CFStringCreateWithCString(nullptr, QRB_VENDOR_PREFIX ".studio.conference.model.v1", kCFStringEncodingUTF8);
  CFStringRef none = nullptr;
  struct Case {
    const char* name;
    UInt32 qualifierSize;
    const void* qualifier;
    OSStatus status;
    AudioObjectID device;
  } cases[] = {
      {"device UID", sizeof device, &device, kAudioHardwareNoError, kDevice},
      {"model UID", sizeof model, &model, kAudioHardwareNoError, kAudioObjectUnknown},
      {"null string", sizeof none, &none, kAudioHardwareNoError, kAudioObjectUnknown},
      {"no qualifier", 0, nullptr, kAudioHardwareBadPropertySizeError, 0},
      {"short qualifier", 4, &device, kAudioHardwareBadPropertySizeError, 0},
      {"two strings", 2 * sizeof device, &device, kAudioHardwareBadPropertySizeError, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UInt32 size = 0;
    EXPECT_EQ(host().GetPropertyDataSize(kPlugIn, address, &size, c.qualifierSize, c.qualifier), c.status);
    AudioObjectID found = 99;
    UInt32 written = 0;
    EXPECT_EQ(calls().GetPropertyData(driver(), kPlugIn, getpid(), &address, c.qualifierSize, c.qualifier, sizeof found,
                                      &written, &found),
              c.status);
    if (c.status == kAudioHardwareNoError) {
      EXPECT_EQ(size, sizeof(AudioObjectID));
      EXPECT_EQ(written, sizeof(AudioObjectID));
      EXPECT_EQ(found, c.device);
    }
  }
  CFRelease(device);
  CFRelease(model);
}

TEST_F(PropertyTest, BadObjectsDriversAndPointers) {
  const pid_t pid = getpid();
  const AudioObjectPropertyAddress address = Address(kAudioObjectPropertyName);
  AudioServerPlugInDriverInterface* strangerTable = *driver();
  AudioServerPlugInDriverRef stranger = &strangerTable;
  UInt32 size = 0, written = 0;
  UInt64 buffer[8] = {};
  Boolean settable = false;

  struct Target {
    AudioServerPlugInDriverRef driver;
    AudioObjectID object;
  } targets[] = {{driver(), 0}, {driver(), 5}, {driver(), 0xFFFFFFFF}, {stranger, kDevice}};
  for (const Target& t : targets) {
    SCOPED_TRACE("object " + std::to_string(t.object));
    EXPECT_FALSE(calls().HasProperty(t.driver, t.object, pid, &address));
    EXPECT_EQ(calls().IsPropertySettable(t.driver, t.object, pid, &address, &settable), kAudioHardwareUnknownPropertyError);
    EXPECT_EQ(calls().GetPropertyDataSize(t.driver, t.object, pid, &address, 0, nullptr, &size), kAudioHardwareBadObjectError);
    EXPECT_EQ(calls().GetPropertyData(t.driver, t.object, pid, &address, 0, nullptr, sizeof buffer, &written, buffer),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(calls().SetPropertyData(t.driver, t.object, pid, &address, 0, nullptr, sizeof buffer, buffer),
              kAudioHardwareBadObjectError);
  }

  // Missing out pointers are illegal, not a crash.
  EXPECT_EQ(calls().IsPropertySettable(driver(), kDevice, pid, &address, nullptr), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(calls().GetPropertyData(driver(), kDevice, pid, &address, 0, nullptr, sizeof buffer, nullptr, buffer),
            kAudioHardwareIllegalOperationError);
  EXPECT_EQ(calls().GetPropertyData(driver(), kDevice, pid, &address, 0, nullptr, sizeof buffer, &written, nullptr),
            kAudioHardwareIllegalOperationError);
  EXPECT_EQ(calls().GetPropertyDataSize(driver(), kDevice, pid, &address, 0, nullptr, nullptr),
            kAudioHardwareIllegalOperationError);
  EXPECT_FALSE(calls().HasProperty(driver(), kDevice, pid, nullptr));
}

}  // namespace
}  // namespace conference_test
