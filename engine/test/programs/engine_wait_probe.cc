// Runs the engine's timed waits of 300 ms each and prints, per wait, the
// milliseconds it took on the monotonic clock; first line: the wall clock.
#include <stdio.h>
#include <time.h>

#include "misc/dispatch.h"
#include "misc/thread_tools.h"
#include "osdep/timer.h"
#include "ta/ta.h"

int main()
{
    qv_time_init();
    printf("wall %lld\n", (long long)time(nullptr));

    qv_cancel *c = qv_cancel_new(nullptr);
    int64_t start = qv_time_ns();
    qv_cancel_wait(c, 0.3);
    printf("cancel %lld\n", (long long)((qv_time_ns() - start) / 1000000));

    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    start = qv_time_ns();
    qv_dispatch_queue_process(queue, 0.3);
    printf("dispatch %lld\n", (long long)((qv_time_ns() - start) / 1000000));

    ta_free(queue);
    ta_free(c);
    return 0;
}
