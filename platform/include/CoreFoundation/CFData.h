// CFData and CFMutableData: byte buffers.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;

CF_EXPORT CFTypeID CFDataGetTypeID(void);
CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length);
// Uses the caller's bytes without copying; they are freed through
// bytes_deallocator when the data goes (kCFAllocatorNull: never freed).
CF_EXPORT CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                                CFAllocatorRef bytes_deallocator);
CF_EXPORT CFDataRef CFDataCreateCopy(CFAllocatorRef allocator, CFDataRef the_data);
CF_EXPORT CFMutableDataRef CFDataCreateMutable(CFAllocatorRef allocator, CFIndex capacity);
CF_EXPORT CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFDataRef the_data);

CF_EXPORT CFIndex CFDataGetLength(CFDataRef the_data);
CF_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef the_data);
CF_EXPORT UInt8* CFDataGetMutableBytePtr(CFMutableDataRef the_data);
CF_EXPORT void CFDataGetBytes(CFDataRef the_data, CFRange range, UInt8* buffer);

// New bytes are zero.
CF_EXPORT void CFDataSetLength(CFMutableDataRef the_data, CFIndex length);
CF_EXPORT void CFDataIncreaseLength(CFMutableDataRef the_data, CFIndex extra_length);
CF_EXPORT void CFDataAppendBytes(CFMutableDataRef the_data, const UInt8* bytes, CFIndex length);
CF_EXPORT void CFDataReplaceBytes(CFMutableDataRef the_data, CFRange range, const UInt8* new_bytes, CFIndex new_length);
CF_EXPORT void CFDataDeleteBytes(CFMutableDataRef the_data, CFRange range);

CF_EXTERN_C_END
