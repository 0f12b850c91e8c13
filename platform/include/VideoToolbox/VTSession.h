// Properties of a VideoToolbox session.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

typedef CFTypeRef VTSessionRef;

// kVTPropertyNotSupportedErr for a key the session does not know,
// kVTParameterErr for a value of the wrong type or range,
// kVTPropertyReadOnlyErr for a key that can only be read.
CF_EXPORT OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef property_key, CFTypeRef property_value);
// The value (owned by the caller) in `*value_out`.
CF_EXPORT OSStatus VTSessionCopyProperty(VTSessionRef session, CFStringRef property_key, CFAllocatorRef allocator,
                                         void* value_out);

CF_EXTERN_C_END
