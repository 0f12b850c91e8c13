// Runs a program as a child process and collects its output and status: the
// shared test helper, and the path of an engine test program.
#pragma once

#include <string>

#include "qrb_test/process.h"

namespace qov_test {

using qrb_test::ProcessResult;
using qrb_test::run_process;

inline std::string test_program(const char *name)
{
    return std::string(QRB_OUT_DIR) + "/tests/" + name;
}

}  // namespace qov_test
