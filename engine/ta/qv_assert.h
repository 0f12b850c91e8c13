// Consistency checks of the engine. They stay on in every build: a failed
// check stops the program with the expression, the function and the source.
// They sit with the allocator, at the bottom of the engine, so that every
// folder may use them; code above includes them as misc/qv_assert.h.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

[[noreturn]] void qv_assert_fail(const char *expr, const char *file, int line, const char *func);

#ifdef __cplusplus
}
#endif

#define qv_assert(expr) \
    ((expr) ? (void)0 : qv_assert_fail(#expr, __FILE__, __LINE__, __func__))
