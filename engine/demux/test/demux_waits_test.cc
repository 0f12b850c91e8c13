// The read-ahead thread's timed waits run on the monotonic clock: with the
// wall clock an hour off (a preloaded shim in a child process) the idle
// thread neither spins nor oversleeps its once-a-second rate refresh.
#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <sstream>
#include <string>

#include "test/support/process.h"

namespace {

TEST(DemuxThreadWaits, IgnoreWallClockChanges)
{
    std::string shim = std::string(QRB_OUT_DIR) + "/tests/libengine_wallclock_shift.so";
    auto r = qov_test::run_process({qov_test::test_program("engine_demux_wait_probe")},
                                   {"LD_PRELOAD=" + shim, "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, long long> values;
    std::istringstream in(r.out);
    std::string name;
    long long v;
    while (in >> name >> v)
        values[name] = v;
    EXPECT_NEAR((double)(time(nullptr) - values["wall"]), 3600.0, 60.0) << r.out;
    ASSERT_TRUE(values.count("cpu_ms") && values.count("refreshes")) << r.out;
    EXPECT_LT(values["cpu_ms"], 100) << "the idle thread does not spin";
    EXPECT_GE(values["refreshes"], 1) << "nor does it oversleep the rate refresh";
    EXPECT_LE(values["refreshes"], 3);
}

}  // namespace
