#include "ta/qv_assert.h"

#include <stdio.h>
#include <stdlib.h>

void qv_assert_fail(const char *expr, const char *file, int line, const char *func)
{
    fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    fflush(stderr);
    abort();
}
