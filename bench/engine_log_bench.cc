// The cost of a log call that its level filters out, against an empty
// function call that the compiler cannot inline, in nanoseconds per call.
#include <chrono>
#include <stdio.h>

#include "engine_bench_env.h"
#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

__attribute__((noinline)) void empty_call(void *log, int lev, const char *fmt, int arg)
{
    asm volatile("" : : "r"(log), "r"(lev), "r"(fmt), "r"(arg) : "memory");
}

template <typename F>
double ns_per_call(long iterations, F f)
{
    auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < iterations; n++)
        f(n);
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / iterations;
}

}  // namespace

int main()
{
    BenchLog logging;
    qov_global &global = logging.global;
    qv_log *log = qv_log_new(nullptr, global.log, "bench");

    const long iterations = 20000000;
    double best_msg = 1e9, best_empty = 1e9;
    for (int round = 0; round < 5; round++) {
        double m = ns_per_call(iterations, [&](long n) { qv_msg(log, QV_MSGL_TRACE, "value %d\n", (int)n); });
        double e = ns_per_call(iterations, [&](long n) { empty_call(log, QV_MSGL_TRACE, "value %d\n", (int)n); });
        best_msg = m < best_msg ? m : best_msg;
        best_empty = e < best_empty ? e : best_empty;
    }
    printf("filtered qv_msg: %.2f ns/call, empty call: %.2f ns/call, ratio %.2f\n", best_msg, best_empty,
           best_msg / best_empty);

    ta_free(log);
    return 0;
}
