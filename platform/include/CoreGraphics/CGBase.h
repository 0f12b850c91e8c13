// Basic Core Graphics scalar types. Core Graphics objects are CF objects:
// CFRetain and CFRelease work on them as their own retain and release do.
#pragma once

#include <cstddef>
#include <cstdint>

typedef double CGFloat;
