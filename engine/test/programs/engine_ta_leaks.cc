// Leaves a few blocks allocated at exit, for the leak report. The report is
// switched on when QOV_LEAK_REPORT is exactly "1", as the player does.
//   engine_ta_leaks        leave the blocks
//   engine_ta_leaks clean  free everything
#include <stdlib.h>
#include <string.h>

#include "ta/ta.h"

// The leaks are the point: the leak sanitizer, when present, ignores them.
extern "C" void __lsan_disable(void) __attribute__((weak));

int main(int argc, char **argv)
{
    if (__lsan_disable)
        __lsan_disable();
    void *before = ta_alloc_size(nullptr, 100);  // not tracked: allocated before the switch
    const char *env = getenv("QOV_LEAK_REPORT");
    if (env && strcmp(env, "1") == 0)
        ta_enable_leak_report();

    void *root = ta_dbg_set_loc(ta_alloc_size(nullptr, 10), "player/root.cc:12");
    ta_dbg_set_loc(ta_alloc_size(root, 3), "child-first");
    ta_dbg_set_loc(ta_alloc_size(root, 4), "child-second");
    char *text = ta_strdup(nullptr, "line1\nline2\x7f\xc3\xa9");
    void *freed = ta_alloc_size(root, 50);
    ta_free(freed);
    (void)before;

    if (argc > 1 && strcmp(argv[1], "clean") == 0) {
        ta_free(root);
        ta_free(text);
    }
    return 0;
}
