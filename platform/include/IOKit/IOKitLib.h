// The I/O registry: entries found by their path, with CF properties.
// Simulated: the window server enters one entry per attached external display.
#pragma once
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
}
