// The player's built-in configuration text, parsed at creation.
#pragma once

extern const char qv_builtin_config[];
