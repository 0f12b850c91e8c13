// Timed waits run on the monotonic clock: a wall clock that is an hour off
// (a preloaded shim in a child process) neither shortens nor lengthens them.
#include <gtest/gtest.h>
#include <time.h>

#include "test/support/shifted_clock.h"

namespace {

TEST(TimedWaits, IgnoreWallClockChanges)
{
    auto run = qov_test::run_with_shifted_wall_clock("engine_wait_probe");
    const auto &r = run.result;
    ASSERT_EQ(r.status, 0) << r.err;
    auto &values = run.values;
    // The shim is in effect...
    EXPECT_NEAR((double)(time(nullptr) - values["wall"]), 3600.0, 60.0) << r.out;
    // ...and every wait still took its full 300 ms, not less and not an hour more.
    for (const char *wait : {"cancel", "dispatch"}) {
        ASSERT_TRUE(values.count(wait)) << r.out;
        EXPECT_GE(values[wait], 300) << wait;
        EXPECT_LT(values[wait], 60000) << wait;
    }
}

}  // namespace
