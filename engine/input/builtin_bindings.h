// The default key bindings loaded when input-builtin-bindings is on.
#pragma once

extern const char qv_builtin_input_conf[];
