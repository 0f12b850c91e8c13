// CoreFoundation plug-in factories: a bundle names, per plug-in type UUID, the
// factory functions that make an instance of that type.
#pragma once
#include <CoreFoundation/CFPlugInCOM.h>

#ifdef __cplusplus
extern "C" {
#endif

// Answers an instance (an interface pointer with one reference) of typeUUID,
// or NULL when the factory does not make that type.
typedef void* (*CFPlugInFactoryFunction)(CFAllocatorRef allocator, CFUUIDRef typeUUID);

#ifdef __cplusplus
}
#endif
