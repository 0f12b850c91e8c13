// Code signing: the running process's code object and its signing
// information. The identity is set by tests (sim/automation.h).
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

typedef struct __SecCode* SecCodeRef;
typedef struct __SecCode* SecStaticCodeRef;
typedef uint32_t SecCSFlags;

enum : SecCSFlags {
  kSecCSDefaultFlags = 0,
  kSecCSInternalInformation = 1 << 0,
  kSecCSSigningInformation = 1 << 1,
};

enum : int32_t { errSecSuccess = 0, errSecCSUnsigned = -67062 };

#ifdef __cplusplus
extern "C" {
#endif

// The code-directory hash (CFData) in the signing information.
extern const CFStringRef kSecCodeInfoUnique;

int32_t SecCodeCopySelf(SecCSFlags flags, SecCodeRef* self);
int32_t SecCodeCopyStaticCode(SecCodeRef code, SecCSFlags flags, SecStaticCodeRef* staticCode);
int32_t SecCodeCopySigningInformation(SecStaticCodeRef code, SecCSFlags flags, CFDictionaryRef* information);

#ifdef __cplusplus
}
#endif
