// The driver as a CFPlugIn instance: the bundle description, the factory,
// QueryInterface, reference counting and the life-cycle calls.
#include <unistd.h>

#include <cstdlib>

#include "device_fixture.h"

namespace conference_test {
namespace {

using InterfaceTest = DeviceTest;

// The driver's reference count, read without changing it.
ULONG ReferenceCount(AudioServerPlugInDriverRef driver) {
  ULONG count = (*driver)->AddRef(driver);
  (*driver)->Release(driver);
  return count - 1;
}

TEST_F(InterfaceTest, BundleDescriptionNamesTheFactoryAndIdentifier) {
  EXPECT_EQ(host().bundle().identifier, QRB_VENDOR_PREFIX ".studio.conference");
  EXPECT_EQ(host().bundle().factoryName, "QRBConference_Create");
  std::string bundleID;
  ASSERT_EQ(host().GetString(kPlugIn, Address(kAudioPlugInPropertyBundleID), &bundleID), kAudioHardwareNoError);
  EXPECT_EQ(bundleID, host().bundle().identifier);
}

TEST_F(InterfaceTest, FactoryMakesTheDriverOnlyForTheAudioServerPlugInType) {
  ULONG before = ReferenceCount(driver());
  EXPECT_EQ(host().factory()(kCFAllocatorDefault, kAudioServerPlugInTypeUUID), driver());
  CFUUIDRef other = CFUUIDCreate(kCFAllocatorDefault);
  for (CFUUIDRef type : {other, IUnknownUUID, kAudioServerPlugInDriverInterfaceUUID, CFUUIDRef{nullptr}})
    EXPECT_EQ(host().factory()(kCFAllocatorDefault, type), nullptr);
  CFRelease(other);
  EXPECT_EQ(ReferenceCount(driver()), before);
}

TEST_F(InterfaceTest, QueryInterfaceAnswersIUnknownAndTheDriverInterface) {
  CFUUIDRef random = CFUUIDCreate(kCFAllocatorDefault);
  struct Case {
    const char* name;
    CFUUIDRef uuid;
    HRESULT result;
  } cases[] = {
      {"IUnknown", IUnknownUUID, S_OK},
      {"driver interface", kAudioServerPlugInDriverInterfaceUUID, S_OK},
      {"plug-in type", kAudioServerPlugInTypeUUID, E_NOINTERFACE},
      {"random", random, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ULONG before = ReferenceCount(driver());
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ((*driver())->QueryInterface(driver(), CFUUIDGetUUIDBytes(c.uuid), &out), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(out, driver());
      EXPECT_EQ(ReferenceCount(driver()), before + 1);
      (*driver())->Release(driver());
    } else {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(ReferenceCount(driver()), before);
    }
  }
  CFRelease(random);

  // Pointer errors: no out pointer, or a driver reference that is not this driver.
  CFUUIDBytes unknown = CFUUIDGetUUIDBytes(IUnknownUUID);
  EXPECT_EQ((*driver())->QueryInterface(driver(), unknown, nullptr), E_POINTER);
  AudioServerPlugInDriverInterface* stranger = *driver();
  void* out = nullptr;
  EXPECT_EQ((*driver())->QueryInterface(&stranger, unknown, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
}

TEST_F(InterfaceTest, AddRefAndReleaseCountAndReleaseStopsAtZero) {
  ULONG held = ReferenceCount(driver());
  ASSERT_GE(held, 1u);
  EXPECT_EQ(calls().AddRef(driver()), held + 1);
  EXPECT_EQ(calls().AddRef(driver()), held + 2);
  EXPECT_EQ(calls().Release(driver()), held + 1);
  EXPECT_EQ(calls().Release(driver()), held);

  for (ULONG count = held; count > 0; --count) EXPECT_EQ(calls().Release(driver()), count - 1);
  EXPECT_EQ(calls().Release(driver()), 0u);
  EXPECT_EQ(calls().AddRef(driver()), 1u);
  for (ULONG count = 1; count < held; ++count) calls().AddRef(driver());
  EXPECT_EQ(ReferenceCount(driver()), held);

  AudioServerPlugInDriverInterface* stranger = *driver();
  EXPECT_EQ(calls().AddRef(&stranger), 0u);
  EXPECT_EQ(calls().Release(&stranger), 0u);
  EXPECT_EQ(ReferenceCount(driver()), held);
}

TEST_F(InterfaceTest, LifeCycleCallsAnswerForTheDeviceOnly) {
  AudioServerPlugInDriverInterface* strangerTable = *driver();
  AudioServerPlugInDriverRef stranger = &strangerTable;
  AudioServerPlugInClientInfo client{41, getpid(), true, nullptr};
  AudioObjectID created = 99;

  EXPECT_EQ(calls().Initialize(stranger, host().hostInterface()), kAudioHardwareBadObjectError);
  EXPECT_EQ(calls().CreateDevice(driver(), nullptr, &client, &created), kAudioHardwareUnsupportedOperationError);
  EXPECT_EQ(calls().DestroyDevice(driver(), kDevice), kAudioHardwareUnsupportedOperationError);

  for (auto call : {calls().AddDeviceClient, calls().RemoveDeviceClient}) {
    EXPECT_EQ(call(driver(), kDevice, &client), kAudioHardwareNoError);
    EXPECT_EQ(call(driver(), kDevice, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(call(driver(), kInput, &client), kAudioHardwareBadObjectError);
    EXPECT_EQ(call(stranger, kDevice, &client), kAudioHardwareBadObjectError);
  }
  for (auto call : {calls().PerformDeviceConfigurationChange, calls().AbortDeviceConfigurationChange}) {
    EXPECT_EQ(call(driver(), kDevice, 7, nullptr), kAudioHardwareNoError);
    EXPECT_EQ(call(driver(), kPlugIn, 7, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(call(stranger, kDevice, 7, nullptr), kAudioHardwareBadObjectError);
  }
  AudioServerPlugInIOCycleInfo cycle{};
  for (auto call : {calls().BeginIOOperation, calls().EndIOOperation}) {
    EXPECT_EQ(call(driver(), kDevice, 41, kAudioServerPlugInIOOperationReadInput, 512, &cycle), kAudioHardwareNoError);
    EXPECT_EQ(call(driver(), kOutput, 41, kAudioServerPlugInIOOperationReadInput, 512, &cycle),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(call(stranger, kDevice, 41, kAudioServerPlugInIOOperationReadInput, 512, &cycle),
              kAudioHardwareBadObjectError);
  }
  // Nothing about the device changes, so the driver never reports changes.
  EXPECT_EQ(host().propertiesChangedCount(), 0u);
}

// Loads the driver without initialising it and exits with 0 when it refuses
// a zero time stamp as it should.
void ExitWithUninitialisedZeroTimeStampCheck() {
  sim::AudioServerDriverHost host(BundleDescriptionPath());
  Float64 sample = 0;
  UInt64 hostTime = 0, seed = 0;
  OSStatus status = host.calls().GetZeroTimeStamp(host.driver(), kDevice, 1, &sample, &hostTime, &seed);
  std::_Exit(status == kAudioHardwareIllegalOperationError ? 0 : 1);
}

// Without Initialize the clock rate is unknown, so there is no zero time
// stamp. The death test runs this in a fresh process, where the driver has
// never been initialised.
TEST(UninitialisedDeviceTest, ZeroTimeStampNeedsInitialize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithUninitialisedZeroTimeStampCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace conference_test
