// Runs a test program with its wall clock an hour behind (a preloaded
// shim), for tests of timed waits; the program prints "name value" lines.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "test/support/process.h"

namespace qov_test {

struct ShiftedClockRun {
    ProcessResult result;
    std::map<std::string, long long> values;
};

inline ShiftedClockRun run_with_shifted_wall_clock(const char *program)
{
    std::string shim = std::string(QRB_OUT_DIR) + "/tests/libengine_wallclock_shift.so";
    ShiftedClockRun run;
    run.result = run_process({test_program(program)},
                             {"LD_PRELOAD=" + shim, "ASAN_OPTIONS=verify_asan_link_order=0"});
    std::istringstream in(run.result.out);
    std::string name;
    long long v;
    while (in >> name >> v)
        run.values[name] = v;
    return run;
}

}  // namespace qov_test
