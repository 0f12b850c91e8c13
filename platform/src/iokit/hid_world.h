// The simulated HID devices' state inside this process, shared by the device
// objects and registry walks (hid_devices.cc), the HID manager
// (hid_manager.cc) and the test controls of sim/hid.h (hid_controls.cc).
// Devices live in this process; their event services go to the shared store
// (hid_store.h) so other processes see them.
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <IOKit/hid/IOHIDLib.h>
#include <sim/hid.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrb::iokit::hid_devices {

using qrb::cf::Ref;
namespace sh = qrb::sim::hid;

inline constexpr char kPathKey[] = "qrb.registry.path";
inline constexpr char kIdKey[] = "IORegistryEntryID";
inline constexpr uint64_t kFirstId = 0x100000a00;
inline constexpr io_object_t kFirstIterator = 0x40000000u;

inline constexpr char kDeviceName[] = "IOHIDDevice";
inline constexpr char kElementName[] = "IOHIDElement";
inline constexpr char kValueName[] = "IOHIDValue";
inline constexpr char kManagerName[] = "IOHIDManager";

// A new CFString of `text` (one reference).
inline CFStringRef Key(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

// An attached device.
struct Record {
  uint64_t id = 0, serviceId = 0;
  sh::Device spec;
  std::string path;
  Ref<CFDictionaryRef> properties;  // as the device reports them
  std::vector<std::string> entries;  // its registry entries below the device
};

}  // namespace qrb::iokit::hid_devices

struct __IOHIDElement : qrb::cf::TypedObject<qrb::iokit::hid_devices::kElementName> {
  IOHIDDeviceRef device = nullptr;  // the device that owns the element
  qrb::sim::hid::Element element;
};

struct __IOHIDDevice : qrb::cf::TypedObject<qrb::iokit::hid_devices::kDeviceName> {
  ~__IOHIDDevice() override {
    for (IOHIDElementRef e : elements) CFRelease(e);
    if (service) IOObjectRelease(service);
  }
  uint64_t id = 0;
  qrb::cf::Ref<CFDictionaryRef> properties;
  std::vector<IOHIDElementRef> elements;  // one reference each
  io_service_t service = IO_OBJECT_NULL;
};

struct __IOHIDValue : qrb::cf::TypedObject<qrb::iokit::hid_devices::kValueName> {
  qrb::cf::Ref<IOHIDDeviceRef> device;  // keeps the element alive
  IOHIDElementRef element = nullptr;
  int64_t value = 0;
};

struct __IOHIDManager : qrb::cf::TypedObject<qrb::iokit::hid_devices::kManagerName> {
  ~__IOHIDManager() override;
  uint32_t options = 0;
  qrb::cf::Ref<CFDictionaryRef> matching;
  IOHIDValueCallback valueCallback = nullptr;
  void* valueContext = nullptr;
  IOHIDDeviceCallback matchCallback = nullptr, removalCallback = nullptr;
  void* matchContext = nullptr;
  void* removalContext = nullptr;
  qrb::cf::Ref<CFRunLoopSourceRef> source{qrb::cf::CreateRunLoopSource()};
  bool scheduled = false, open = false, seized = false;
  std::vector<qrb::cf::Ref<IOHIDDeviceRef>> devices;
};

namespace qrb::iokit::hid_devices {

struct World {
  std::mutex mutex;
  std::vector<Record> devices;  // attached, in registry order
  std::vector<IOHIDManagerRef> managers;  // live managers, not retained
  std::map<io_object_t, std::pair<std::vector<std::string>, size_t>> iterators;
  io_object_t nextIterator = kFirstIterator;
  uint64_t nextId = kFirstId;
  bool failCreate = false, registryReadable = true;
  std::optional<IOReturn> failOpen;
};

World& TheWorld();
Record* FindRecord(World& w, uint64_t id);
// A device object for an attached device (one reference), or null.
IOHIDDeviceRef NewDevice(const Record& r);
// Runs `work` with the manager on the main queue while it is open and scheduled.
void Report(IOHIDManagerRef m, std::function<void(IOHIDManagerRef)> work);
// Takes an attached device into an open manager that matches it.
void Offer(IOHIDManagerRef m, const Record& r);

}  // namespace qrb::iokit::hid_devices
