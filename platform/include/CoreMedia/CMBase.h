// CoreMedia base types.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

CF_EXTERN_C_BEGIN

typedef CFIndex CMItemCount;
typedef CFIndex CMItemIndex;

CF_EXTERN_C_END
