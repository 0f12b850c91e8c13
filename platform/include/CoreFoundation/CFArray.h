// CFArray and CFMutableArray: ordered values, retained and compared through
// the array's callbacks (kCFTypeArrayCallBacks for CF objects).
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
typedef struct {
  CFIndex version;
  CFArrayRetainCallBack retain;
  CFArrayReleaseCallBack release;
  CFArrayCopyDescriptionCallBack copyDescription;
  CFArrayEqualCallBack equal;
} CFArrayCallBacks;
CF_EXPORT const CFArrayCallBacks kCFTypeArrayCallBacks;

typedef void (*CFArrayApplierFunction)(const void* value, void* context);

typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;

CF_EXPORT CFTypeID CFArrayGetTypeID(void);
// NULL callbacks: values are neither retained nor released and compare by pointer.
CF_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex num_values,
                                   const CFArrayCallBacks* call_backs);
CF_EXPORT CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef the_array);
CF_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFArrayCallBacks* call_backs);
CF_EXPORT CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef the_array);

CF_EXPORT CFIndex CFArrayGetCount(CFArrayRef the_array);
// NULL for an index outside the array.
CF_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef the_array, CFIndex idx);
CF_EXPORT void CFArrayGetValues(CFArrayRef the_array, CFRange range, const void** values);
CF_EXPORT Boolean CFArrayContainsValue(CFArrayRef the_array, CFRange range, const void* value);
CF_EXPORT CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef the_array, CFRange range, const void* value);
CF_EXPORT CFIndex CFArrayGetCountOfValue(CFArrayRef the_array, CFRange range, const void* value);
CF_EXPORT void CFArrayApplyFunction(CFArrayRef the_array, CFRange range, CFArrayApplierFunction applier, void* context);

CF_EXPORT void CFArrayAppendValue(CFMutableArrayRef the_array, const void* value);
CF_EXPORT void CFArrayInsertValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value);
CF_EXPORT void CFArraySetValueAtIndex(CFMutableArrayRef the_array, CFIndex idx, const void* value);
CF_EXPORT void CFArrayRemoveValueAtIndex(CFMutableArrayRef the_array, CFIndex idx);
CF_EXPORT void CFArrayRemoveAllValues(CFMutableArrayRef the_array);
CF_EXPORT void CFArrayAppendArray(CFMutableArrayRef the_array, CFArrayRef other_array, CFRange other_range);
CF_EXPORT void CFArrayExchangeValuesAtIndices(CFMutableArrayRef the_array, CFIndex idx1, CFIndex idx2);

CF_EXTERN_C_END
