// A temporary folder for an engine test, removed with everything in it: the
// shared test folder with the engine's own name prefix.
#pragma once

#include "qrb_test/temp_dir.h"

namespace qov_test {

struct TempDir : qrb_test::TempDir {
    explicit TempDir(const char *tag = "qov-test") : qrb_test::TempDir(tag) {}
};

}  // namespace qov_test
