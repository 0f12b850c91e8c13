// The read-ahead thread's timed waits run on the monotonic clock: with the
// wall clock an hour off (a preloaded shim in a child process) the idle
// thread neither spins nor oversleeps its once-a-second rate refresh.
#include <gtest/gtest.h>
#include <time.h>

#include "test/support/shifted_clock.h"

namespace {

TEST(DemuxThreadWaits, IgnoreWallClockChanges)
{
    auto run = qov_test::run_with_shifted_wall_clock("engine_demux_wait_probe");
    const auto &r = run.result;
    ASSERT_EQ(r.status, 0) << r.err;
    auto &values = run.values;
    EXPECT_NEAR((double)(time(nullptr) - values["wall"]), 3600.0, 60.0) << r.out;
    ASSERT_TRUE(values.count("cpu_ms") && values.count("refreshes")) << r.out;
    EXPECT_LT(values["cpu_ms"], 100) << "the idle thread does not spin";
    EXPECT_GE(values["refreshes"], 1) << "nor does it oversleep the rate refresh";
    EXPECT_LE(values["refreshes"], 3);
}

}  // namespace
