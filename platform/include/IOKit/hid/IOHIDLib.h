// IOKit's HID interface: devices with their properties and elements, values
// of input elements, the HID manager that matches devices and reports their
// values, attachments and removals on a run loop, and the input-monitoring
// access check. The devices are simulated (sim/hid.h).
#pragma once
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>

#include <stdint.h>

typedef IOReturnCode IOReturn;
// The same return codes as IOSurface's header defines.
#ifndef kIOReturnSuccess
#define kIOReturnSuccess 0
#endif
#ifndef kIOReturnError
#define kIOReturnError ((IOReturn)0xe00002bc)
#endif
#ifndef kIOReturnNoDevice
#define kIOReturnNoDevice ((IOReturn)0xe00002c0)
#endif
#ifndef kIOReturnExclusiveAccess
#define kIOReturnExclusiveAccess ((IOReturn)0xe00002c5)
#endif
#ifndef kIOReturnNotPermitted
#define kIOReturnNotPermitted ((IOReturn)0xe00002e2)
#endif

typedef struct __IOHIDManager* IOHIDManagerRef;
typedef struct __IOHIDDevice* IOHIDDeviceRef;
typedef struct __IOHIDElement* IOHIDElementRef;
typedef struct __IOHIDValue* IOHIDValueRef;

typedef uint32_t IOHIDElementType;
enum : uint32_t {
  kIOHIDElementTypeInput_Misc = 1,
  kIOHIDElementTypeInput_Button = 2,
  kIOHIDElementTypeInput_Axis = 3,
  kIOHIDElementTypeInput_ScanCodes = 4,
  kIOHIDElementTypeInput_NULL = 5,
  kIOHIDElementTypeOutput = 129,
  kIOHIDElementTypeFeature = 257,
  kIOHIDElementTypeCollection = 513,
};

typedef uint32_t IOHIDOptionsType;
enum : uint32_t {
  kIOHIDOptionsTypeNone = 0,
  kIOHIDOptionsTypeSeizeDevice = 1,
};
enum : uint32_t {
  kIOHIDManagerOptionNone = 0,
  kIOHIDManagerOptionUsePersistentProperties = 1,
  kIOHIDManagerOptionDoNotLoadProperties = 2,
  kIOHIDManagerOptionDoNotSaveProperties = 4,
};

typedef uint32_t IOHIDRequestType;
enum : uint32_t { kIOHIDRequestTypePostEvent = 0, kIOHIDRequestTypeListenEvent = 1 };
typedef uint32_t IOHIDAccessType;
enum : uint32_t { kIOHIDAccessTypeGranted = 0, kIOHIDAccessTypeDenied = 1, kIOHIDAccessTypeUnknown = 2 };

#define kIOHIDDeviceKey "IOHIDDevice"
#define kIOHIDTransportKey "Transport"
#define kIOHIDVendorIDKey "VendorID"
#define kIOHIDProductIDKey "ProductID"
#define kIOHIDLocationIDKey "LocationID"
#define kIOHIDProductKey "Product"
#define kIOHIDSerialNumberKey "SerialNumber"
#define kIOHIDPhysicalDeviceUniqueIDKey "PhysicalDeviceUniqueID"
#define kIOHIDBuiltInKey "Built-In"
#define kIOHIDPrimaryUsagePageKey "PrimaryUsagePage"
#define kIOHIDPrimaryUsageKey "PrimaryUsage"

typedef void (*IOHIDValueCallback)(void* context, IOReturn result, void* sender, IOHIDValueRef value);
typedef void (*IOHIDDeviceCallback)(void* context, IOReturn result, void* sender, IOHIDDeviceRef device);

extern "C" {

CFTypeID IOHIDDeviceGetTypeID(void);
// A device object for a HID device's registry service (one reference), or NULL.
IOHIDDeviceRef IOHIDDeviceCreate(CFAllocatorRef allocator, io_service_t service);
// The property's value (not retained), or NULL.
CFTypeRef IOHIDDeviceGetProperty(IOHIDDeviceRef device, CFStringRef key);
// The device's registry service (owned by the device).
io_service_t IOHIDDeviceGetService(IOHIDDeviceRef device);
// The device's elements (one reference), matching ignored; NULL on failure.
CFArrayRef IOHIDDeviceCopyMatchingElements(IOHIDDeviceRef device, CFDictionaryRef matching, IOOptionBits options);

IOHIDDeviceRef IOHIDElementGetDevice(IOHIDElementRef element);
IOHIDElementType IOHIDElementGetType(IOHIDElementRef element);
uint32_t IOHIDElementGetUsagePage(IOHIDElementRef element);
uint32_t IOHIDElementGetUsage(IOHIDElementRef element);

IOHIDElementRef IOHIDValueGetElement(IOHIDValueRef value);
CFIndex IOHIDValueGetIntegerValue(IOHIDValueRef value);

CFTypeID IOHIDManagerGetTypeID(void);
IOHIDManagerRef IOHIDManagerCreate(CFAllocatorRef allocator, IOOptionBits options);
// Devices whose properties equal every entry of `matching` (NULL: all).
void IOHIDManagerSetDeviceMatching(IOHIDManagerRef manager, CFDictionaryRef matching);
void IOHIDManagerRegisterInputValueCallback(IOHIDManagerRef manager, IOHIDValueCallback callback, void* context);
void IOHIDManagerRegisterDeviceMatchingCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback, void* context);
void IOHIDManagerRegisterDeviceRemovalCallback(IOHIDManagerRef manager, IOHIDDeviceCallback callback, void* context);
void IOHIDManagerScheduleWithRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop, CFStringRef runLoopMode);
void IOHIDManagerUnscheduleFromRunLoop(IOHIDManagerRef manager, CFRunLoopRef runLoop, CFStringRef runLoopMode);
// Opens the matching devices (kIOHIDOptionsTypeSeizeDevice: exclusively);
// each one, and each one attached later, is reported to the matching
// callback on the run loop.
IOReturn IOHIDManagerOpen(IOHIDManagerRef manager, IOOptionBits options);
IOReturn IOHIDManagerClose(IOHIDManagerRef manager, IOOptionBits options);
// The devices the open manager holds (one reference), or NULL when none.
CFSetRef IOHIDManagerCopyDevices(IOHIDManagerRef manager);

// Input-monitoring (listen) and event-posting access of this process.
IOHIDAccessType IOHIDCheckAccess(IOHIDRequestType requestType);
// Asks the user when the answer is not known yet; true when granted.
bool IOHIDRequestAccess(IOHIDRequestType requestType);

}  // extern "C"
