// Timed waits run on the monotonic clock: a wall clock that is an hour off
// (a preloaded shim in a child process) neither shortens nor lengthens them.
#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <sstream>
#include <string>

#include "test/support/process.h"

namespace {

TEST(TimedWaits, IgnoreWallClockChanges)
{
    std::string shim = std::string(QRB_OUT_DIR) + "/tests/libengine_wallclock_shift.so";
    auto r = qov_test::run_process({qov_test::test_program("engine_wait_probe")},
                                   {"LD_PRELOAD=" + shim, "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, long long> values;
    std::istringstream in(r.out);
    std::string name;
    long long v;
    while (in >> name >> v)
        values[name] = v;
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
