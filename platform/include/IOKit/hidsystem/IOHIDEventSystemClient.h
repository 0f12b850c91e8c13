// The HID event system's client interface: the event services of the HID
// devices (and the system's sensors), their properties, and the property
// "UserKeyMapping" that remaps a service's key usages system-wide. The
// services' mappings are kept in a store that every process shares, so a
// mapping outlives the process that set it.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

typedef struct __IOHIDEventSystemClient* IOHIDEventSystemClientRef;
typedef struct __IOHIDServiceClient* IOHIDServiceClientRef;
typedef struct __IOHIDEvent* IOHIDEventRef;

extern "C" {

// A client that sees every service (one reference), or NULL.
IOHIDEventSystemClientRef IOHIDEventSystemClientCreateSimpleClient(CFAllocatorRef allocator);
// The services now present (one reference), or NULL.
CFArrayRef IOHIDEventSystemClientCopyServices(IOHIDEventSystemClientRef client);
// The service's registry id as a 64-bit number (not retained), or NULL.
CFTypeRef IOHIDServiceClientGetRegistryID(IOHIDServiceClientRef service);
// The property's current value (one reference), or NULL.
CFTypeRef IOHIDServiceClientCopyProperty(IOHIDServiceClientRef service, CFStringRef key);
// True when the service accepted the value; a later read gives it back.
Boolean IOHIDServiceClientSetProperty(IOHIDServiceClientRef service, CFStringRef key, CFTypeRef property);

}  // extern "C"
