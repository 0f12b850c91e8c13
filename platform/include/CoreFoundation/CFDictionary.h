// CFDictionary and CFMutableDictionary: key-value maps hashed and compared
// through the key callbacks; keys and values retained through the callbacks.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;

CF_EXPORT const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
// Like kCFTypeDictionaryKeyCallBacks, but string keys are copied, not retained.
CF_EXPORT const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
CF_EXPORT const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);

typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;

CF_EXPORT CFTypeID CFDictionaryGetTypeID(void);
// NULL callbacks: pointers are used as they are (hash and equality by address).
CF_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                             CFIndex num_values, const CFDictionaryKeyCallBacks* key_call_backs,
                                             const CFDictionaryValueCallBacks* value_call_backs);
CF_EXPORT CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef allocator, CFDictionaryRef the_dict);
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                           const CFDictionaryKeyCallBacks* key_call_backs,
                                                           const CFDictionaryValueCallBacks* value_call_backs);
CF_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity,
                                                               CFDictionaryRef the_dict);

CF_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef the_dict);
CF_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef the_dict, const void* key);
CF_EXPORT Boolean CFDictionaryContainsValue(CFDictionaryRef the_dict, const void* value);
// The value (not retained for the caller), or NULL.
CF_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef the_dict, const void* key);
CF_EXPORT Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef the_dict, const void* key, const void** value);
// Either array may be NULL; each must hold CFDictionaryGetCount entries.
CF_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef the_dict, const void** keys, const void** values);
CF_EXPORT void CFDictionaryApplyFunction(CFDictionaryRef the_dict, CFDictionaryApplierFunction applier, void* context);

// Adds only when the key is absent.
CF_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef the_dict, const void* key, const void* value);
// Adds or replaces.
CF_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef the_dict, const void* key, const void* value);
// Replaces only when the key is present.
CF_EXPORT void CFDictionaryReplaceValue(CFMutableDictionaryRef the_dict, const void* key, const void* value);
CF_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef the_dict, const void* key);
CF_EXPORT void CFDictionaryRemoveAllValues(CFMutableDictionaryRef the_dict);

CF_EXTERN_C_END
