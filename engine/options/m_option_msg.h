// Logging as the option types use it.
#pragma once

#include "common/msg.h"
