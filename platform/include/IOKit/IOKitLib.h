// The I/O registry: entries found by their path, with CF properties.
// Simulated: the window server enters one entry per attached external display.
// Services found by class (IOServiceGetMatchingService) and their interest
// notifications are in iokit/services.cc.
#pragma once
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CoreFoundation.h>

#include <stdint.h>

typedef uint32_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef uint32_t IOOptionBits;
typedef int32_t IOReturnCode;
typedef uint32_t io_main_port_t;

inline constexpr io_object_t IO_OBJECT_NULL = 0;
inline constexpr io_main_port_t kIOMainPortDefault = 0;

extern "C" {
// The entry at `path` (one reference for the caller), or IO_OBJECT_NULL.
io_registry_entry_t IORegistryEntryFromPath(io_main_port_t mainPort, const char* path);
// A new reference to the property's value, or NULL.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
// 0 on success.
IOReturnCode IOObjectRelease(io_object_t object);

typedef io_object_t io_service_t;
typedef uint32_t natural_t;
typedef struct IONotificationPort* IONotificationPortRef;
typedef void (*IOServiceInterestCallback)(void* refcon, io_service_t service, natural_t messageType,
                                          void* messageArgument);
#define kIOGeneralInterest "IOGeneralInterest"

// A matching dictionary {"IOProviderClass": name} (one reference).
CFMutableDictionaryRef IOServiceMatching(const char* name);
// The first service matching (consumes one reference of `matching`), one
// reference for the caller, or IO_OBJECT_NULL.
io_service_t IOServiceGetMatchingService(io_main_port_t mainPort, CFDictionaryRef matching);
IONotificationPortRef IONotificationPortCreate(io_main_port_t mainPort);
void IONotificationPortDestroy(IONotificationPortRef notify);
// The port's run-loop source, owned by the port.
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);
// Calls `callback` through the port for each message the service sends;
// the registration is released with IOObjectRelease.
IOReturnCode IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                              const char* interestType, IOServiceInterestCallback callback,
                                              void* refCon, io_object_t* notification);

// Connections to a service's user client (the ambient-light sensor
// "AppleLMUController", iokit/ambient_light.cc).
typedef io_object_t io_connect_t;
typedef uint32_t task_port_t;
// 0 and a connection for the task, or an error.
IOReturnCode IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect);
IOReturnCode IOServiceClose(io_connect_t connect);
// Calls method `selector` of the user client with scalar inputs and
// outputs; *outputCnt holds the room on entry and the count on return.
IOReturnCode IOConnectCallScalarMethod(io_connect_t connection, uint32_t selector, const uint64_t* input,
                                       uint32_t inputCnt, uint64_t* output, uint32_t* outputCnt);
// Delivers the port's notifications on `queue` instead of its run-loop source.
void IONotificationPortSetDispatchQueue(IONotificationPortRef notify, struct dispatch_queue_s* queue);

// Services by class and walks of the registry (the HID devices, iokit/hid_devices.cc).
typedef io_object_t io_iterator_t;
#define kIOServicePlane "IOService"
inline constexpr IOOptionBits kIORegistryIterateRecursively = 1;
// All services matching (consumes one reference of `matching`) in registry
// order; 0 on success, the iterator released with IOObjectRelease.
IOReturnCode IOServiceGetMatchingServices(io_main_port_t mainPort, CFDictionaryRef matching, io_iterator_t* existing);
// The next entry (one reference for the caller), or IO_OBJECT_NULL at the end.
io_object_t IOIteratorNext(io_iterator_t iterator);
// 0 and the entry's 64-bit registry id, or an error when it has none.
IOReturnCode IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* entryID);
// An iterator over the entry's children in the plane (with
// kIORegistryIterateRecursively: all its descendants, depth first).
IOReturnCode IORegistryEntryCreateIterator(io_registry_entry_t entry, const char* plane, IOOptionBits options,
                                           io_iterator_t* iterator);
}
