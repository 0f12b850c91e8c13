// C11 programs built against out/include alone and linked with the engine
// library in out/vendor use the interface end to end: one of the tests and
// the example of the user guide (docs/qov.md).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "player/test/play_support.h"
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

#if defined(__SANITIZE_THREAD__)
// The races the thread sanitizer is not to report, as this test program has
// them; a program built here gets them through its options.
extern "C" const char *__tsan_default_suppressions();

void pass_tsan_suppressions(const std::string &dir)
{
    std::string file = dir + "/tsan_suppressions.txt";
    std::ofstream(file) << __tsan_default_suppressions();
    const char *options = getenv("TSAN_OPTIONS");
    std::string all = (options ? std::string(options) + ":" : std::string()) + "suppressions=" + file;
    setenv("TSAN_OPTIONS", all.c_str(), 1);
}
#else
void pass_tsan_suppressions(const std::string &) {}
#endif

// Builds the C source into exe; the compiler's exit status.
int build_c_program(const std::string &source, const std::string &exe)
{
    std::string out = QRB_OUT_DIR;
    std::string build = "cc -std=c11 -pedantic -Wall -Wextra -Werror -I" + out + "/include " + source + " -o " + exe +
                        " -L" + out + "/vendor -lqov-duzoroz -Wl,-rpath," + out + "/vendor -Wl,-rpath," + out +
                        "/lib" + sanitize_flags + " 2>&1";
    return system(build.c_str());
}

TEST(ClientCProgram, BuildsPedanticAndRuns)
{
    qov_test::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string exe = dir.path + "/c_client";
    ASSERT_EQ(build_c_program(std::string(QRB_SOURCE_DIR) + "/engine/player/test/c_client.c", exe), 0);
    qov_test::ProcessResult r = qov_test::run_process({exe});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "osd=1234\nproperty-change 1234\n");
}

// The text between the guide's "```c" line and the next "```" line.
std::string guide_c_example()
{
    std::ifstream guide(std::string(QRB_SOURCE_DIR) + "/docs/qov.md");
    std::stringstream code;
    bool in_code = false;
    for (std::string line; std::getline(guide, line);) {
        if (in_code && line == "```")
            break;
        if (in_code)
            code << line << "\n";
        in_code |= line == "```c";
    }
    return code.str();
}

TEST(ClientCProgram, GuideExampleBuildsAndPlays)
{
    qov_test::TempDir dir;
    std::string code = guide_c_example();
    ASSERT_NE(code.find("qov_create"), std::string::npos);
    std::string source = dir.write("play.c", code);
    std::string exe = dir.path + "/play";
    ASSERT_EQ(build_c_program(source, exe), 0);
    std::string clip = qov_play_test::av_mp4(dir.path);
    ASSERT_FALSE(clip.empty());
    pass_tsan_suppressions(dir.path);
    qov_test::ProcessResult r = qov_test::run_process({exe, clip});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "duration: 2.0 s\nended: end of file\n");
}

}  // namespace
