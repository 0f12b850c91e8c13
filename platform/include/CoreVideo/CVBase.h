// CoreVideo's basic types.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

typedef uint64_t CVOptionFlags;

CF_EXTERN_C_END
