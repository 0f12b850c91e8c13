// The simulated HID devices: the manager's matching, reports and seizing,
// values of elements, the registry walk below a device, and the road of a
// device's event through the taps to the front application.
#include <CoreFoundation/CFRuntime.h>
#include <CoreGraphics/CGEventTaps.h>
#include <IOKit/hid/IOHIDLib.h>
#include <dispatch/main_queue_host.h>
#include <gtest/gtest.h>
#include <sim/event_taps.h>
#include <sim/hid.h>
#include <sim/input_permissions.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qrb::dispatch::MainQueueRunner;
namespace hid = qrb::sim::hid;

// The shared event-service store in a runtime folder of this process's own.
void OwnRuntimeDir() {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("qrb-hid-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    std::filesystem::permissions(d, std::filesystem::perms::owner_all);
    setenv("QRB_RUNTIME_DIR", d.c_str(), 1);
    return d.string();
  }();
}

hid::Device Receiver() {
  hid::Device d;
  d.vendorId = 0x1d57;
  d.productId = 0xad03;
  d.locationId = 0x14200000;
  d.transport = "USB";
  d.elements = {{.type = kIOHIDElementTypeInput_Button, .usagePage = 9, .usage = 1},
                {.type = kIOHIDElementTypeInput_Misc, .usagePage = 7, .usage = 0x4b}};
  return d;
}

struct Seen {
  std::vector<std::string> reports;
  std::vector<int64_t> values;
};

void OnMatch(void* c, IOReturn, void*, IOHIDDeviceRef) { static_cast<Seen*>(c)->reports.push_back("match"); }
void OnRemoval(void* c, IOReturn, void*, IOHIDDeviceRef) { static_cast<Seen*>(c)->reports.push_back("removal"); }
void OnValue(void* c, IOReturn, void*, IOHIDValueRef v) {
  IOHIDElementRef e = IOHIDValueGetElement(v);
  auto* seen = static_cast<Seen*>(c);
  seen->values.push_back(int64_t(IOHIDElementGetUsagePage(e)) * 1000 + IOHIDElementGetUsage(e));
  seen->values.push_back(IOHIDValueGetIntegerValue(v));
  EXPECT_TRUE(IOHIDElementGetDevice(e));
}

IOHIDManagerRef OpenManager(Seen* seen, CFDictionaryRef matching, IOOptionBits options) {
  IOHIDManagerRef m = IOHIDManagerCreate(nullptr, kIOHIDManagerOptionDoNotLoadProperties);
  IOHIDManagerSetDeviceMatching(m, matching);
  IOHIDManagerRegisterDeviceMatchingCallback(m, OnMatch, seen);
  IOHIDManagerRegisterDeviceRemovalCallback(m, OnRemoval, seen);
  IOHIDManagerRegisterInputValueCallback(m, OnValue, seen);
  IOHIDManagerScheduleWithRunLoop(m, CFRunLoopGetMain(), kCFRunLoopCommonModes);
  EXPECT_EQ(IOHIDManagerOpen(m, options), kIOReturnSuccess);
  return m;
}

CFDictionaryRef VendorMatching(int64_t vendor) {
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &vendor);
  const void* keys[] = {CFSTR(kIOHIDVendorIDKey)};
  const void* values[] = {n};
  CFDictionaryRef d = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks);
  CFRelease(n);
  return d;
}

TEST(HidDevices, ManagerReportsMatchingDevicesValuesAndRemovals) {
  OwnRuntimeDir();
  MainQueueRunner runner;
  hid::Reset();
  const uint64_t receiver = hid::Attach(Receiver());
  hid::Device other = Receiver();
  other.vendorId = 0x46d;
  hid::Attach(other);
  Seen seen;
  CFDictionaryRef matching = VendorMatching(0x1d57);
  IOHIDManagerRef m = OpenManager(&seen, matching, kIOHIDOptionsTypeNone);
  CFSetRef devices = IOHIDManagerCopyDevices(m);
  ASSERT_TRUE(devices);
  EXPECT_EQ(CFSetGetCount(devices), 1) << "only the matching device";
  CFRelease(devices);
  EXPECT_TRUE(hid::Inject(receiver, 9, 1, 1));
  EXPECT_FALSE(hid::Inject(receiver, 9, 2, 1)) << "no such element";
  const uint64_t later = hid::Attach(Receiver());
  EXPECT_TRUE(hid::Detach(later));
  ASSERT_TRUE(runner.RunUntil([&] { return seen.reports.size() == 3; }, 10s));
  EXPECT_EQ(seen.reports, (std::vector<std::string>{"match", "match", "removal"}));
  EXPECT_EQ(seen.values, (std::vector<int64_t>{9001, 1}));
  // Closed, the manager reports nothing more.
  IOHIDManagerClose(m, 0);
  EXPECT_TRUE(hid::Inject(receiver, 7, 0x4b, 1));
  runner.RunUntil([] { return false; }, 50ms);
  EXPECT_EQ(seen.values.size(), 2u);
  IOHIDManagerUnscheduleFromRunLoop(m, CFRunLoopGetMain(), kCFRunLoopCommonModes);
  CFRelease(m);
  CFRelease(matching);
}

TEST(HidDevices, RegistryWalkBelowADevice) {
  OwnRuntimeDir();
  hid::Reset();
  hid::Device d = Receiver();
  d.otherDescendants = {0x9000};
  d.unreadableDescendant = true;
  const uint64_t id = hid::Attach(d);
  io_iterator_t devices = 0;
  ASSERT_EQ(IOServiceGetMatchingServices(kIOMainPortDefault, IOServiceMatching(kIOHIDDeviceKey), &devices), 0);
  io_object_t service = IOIteratorNext(devices);
  ASSERT_TRUE(service);
  EXPECT_FALSE(IOIteratorNext(devices));
  uint64_t entryId = 0;
  ASSERT_EQ(IORegistryEntryGetRegistryEntryID(service, &entryId), 0);
  EXPECT_EQ(entryId, id);
  io_iterator_t below = 0;
  ASSERT_EQ(IORegistryEntryCreateIterator(service, kIOServicePlane, kIORegistryIterateRecursively, &below), 0);
  std::set<uint64_t> ids;
  int unreadable = 0;
  while (io_object_t e = IOIteratorNext(below)) {
    uint64_t x = 0;
    if (IORegistryEntryGetRegistryEntryID(e, &x) == 0)
      ids.insert(x);
    else
      ++unreadable;
    IOObjectRelease(e);
  }
  EXPECT_EQ(ids, (std::set<uint64_t>{*hid::ServiceOf(id), 0x9000}));
  EXPECT_EQ(unreadable, 1);
  EXPECT_EQ(IOObjectRelease(below), 0);
  EXPECT_EQ(IOObjectRelease(devices), 0);
  EXPECT_EQ(IOObjectRelease(service), 0);
  EXPECT_NE(IOObjectRelease(below), 0) << "released once only";
}

CGEventRef DropAll(CGEventTapProxy, CGEventType, CGEventRef, void* count) {
  ++*static_cast<int*>(count);
  return nullptr;
}

TEST(HidDevices, EventsPassTheTapsUnlessSeizedOrRemapped) {
  OwnRuntimeDir();
  MainQueueRunner runner;
  hid::Reset();
  qrb::sim::event_taps::Reset();
  qrb::sim::input_permissions::Reset();
  const uint64_t receiver = hid::Attach(Receiver());
  const uint64_t service = *hid::ServiceOf(receiver);
  auto delivered = [] { return qrb::sim::event_taps::FrontApplicationEvents().size(); };
  // No tap: the button reaches the front application, with the service as sender.
  hid::Inject(receiver, 9, 1, 1);
  ASSERT_TRUE(runner.RunUntil([&] { return delivered() == 1; }, 10s));
  EXPECT_EQ(qrb::sim::event_taps::FrontApplicationEvents()[0].sender, service);
  // A key the service's mapping sends to 0 makes no event.
  ASSERT_TRUE(hid::SetMapping(service, R"([{"HIDKeyboardModifierMappingSrc":30064771147,"HIDKeyboardModifierMappingDst":0}])"));
  hid::Inject(receiver, 7, 0x4b, 1);
  // A seized device reports to its manager only.
  Seen seen;
  CFDictionaryRef matching = VendorMatching(0x1d57);
  IOHIDManagerRef m = OpenManager(&seen, matching, kIOHIDOptionsTypeSeizeDevice);
  hid::Inject(receiver, 9, 1, 0);
  ASSERT_TRUE(runner.RunUntil([&] { return seen.values.size() == 2; }, 10s));
  runner.RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(delivered(), 1u) << "neither the remapped key nor the seized button";
  IOHIDManagerClose(m, 0);
  // A tap that drops everything.
  int dropped = 0;
  CFMachPortRef tap = CGEventTapCreate(kCGHIDEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                                       kCGEventMaskForAllEvents, DropAll, &dropped);
  ASSERT_TRUE(tap);
  CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(nullptr, tap, 0);
  CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
  hid::Inject(receiver, 9, 1, 1);
  ASSERT_TRUE(runner.RunUntil([&] { return dropped == 1; }, 10s));
  EXPECT_EQ(delivered(), 1u);
  EXPECT_EQ(qrb::sim::event_taps::RemappedKeys(), 1u);
  EXPECT_EQ(qrb::sim::event_taps::DroppedEvents(), 1u);
  // Disabled, the tap sees nothing; invalidated, it is gone.
  CGEventTapEnable(tap, false);
  hid::Inject(receiver, 9, 1, 0);
  ASSERT_TRUE(runner.RunUntil([&] { return delivered() == 2; }, 10s));
  CFMachPortInvalidate(tap);
  EXPECT_TRUE(qrb::sim::event_taps::Taps().empty());
  CFRunLoopRemoveSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
  CFRelease(source);
  CFRelease(tap);
  CFRelease(m);
  CFRelease(matching);
}

}  // namespace
