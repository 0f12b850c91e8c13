// CFSet: unordered distinct values. The layer makes sets of CF objects only
// (kCFTypeSetCallBacks): values are retained and compared with CFEqual.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef struct {
  CFIndex version;
  const void* retain;
  const void* release;
  const void* copyDescription;
  const void* equal;
  const void* hash;
} CFSetCallBacks;
CF_EXPORT const CFSetCallBacks kCFTypeSetCallBacks;

typedef const struct __CFSet* CFSetRef;
typedef struct __CFSet* CFMutableSetRef;

CF_EXPORT CFTypeID CFSetGetTypeID(void);
// Values equal to an earlier one are left out.
CF_EXPORT CFSetRef CFSetCreate(CFAllocatorRef allocator, const void** values, CFIndex num_values,
                               const CFSetCallBacks* call_backs);
CF_EXPORT CFIndex CFSetGetCount(CFSetRef the_set);
CF_EXPORT Boolean CFSetContainsValue(CFSetRef the_set, const void* value);
// Fills `values` with the set's CFSetGetCount values.
CF_EXPORT void CFSetGetValues(CFSetRef the_set, const void** values);

CF_EXTERN_C_END
