// Basic Core Graphics scalar types.
#pragma once

#include <cstddef>
#include <cstdint>

typedef double CGFloat;
