// The engine's consistency checks, under the name the code above ta/ uses.
// They live in ta/qv_assert.h, at the bottom of the engine.
#pragma once

#include "ta/qv_assert.h"
