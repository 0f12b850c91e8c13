// A C11 program built against out/include alone and linked with the engine
// library in out/vendor uses the interface end to end.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace {

// A sanitized engine library needs the sanitizer's runtime in the program.
#if defined(__SANITIZE_THREAD__)
const char sanitize_flags[] = " -fsanitize=thread";
#elif defined(__SANITIZE_ADDRESS__)
const char sanitize_flags[] = " -fsanitize=address";
#else
const char sanitize_flags[] = "";
#endif

TEST(ClientCProgram, BuildsPedanticAndRuns)
{
    qov_test::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string out = QRB_OUT_DIR;
    std::string exe = dir.path + "/c_client";
    std::string build = "cc -std=c11 -pedantic -Wall -Wextra -Werror -I" + out + "/include " + QRB_SOURCE_DIR +
                        "/engine/player/test/c_client.c -o " + exe + " -L" + out + "/vendor -lqov-duzoroz -Wl,-rpath," +
                        out + "/vendor -Wl,-rpath," + out + "/lib" + sanitize_flags + " 2>&1";
    ASSERT_EQ(system(build.c_str()), 0) << build;
    qov_test::ProcessResult r = qov_test::run_process({exe});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "osd=1234\nproperty-change 1234\n");
}

}  // namespace
