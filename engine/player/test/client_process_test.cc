// What a client process sees of the engine as a whole: the locale check,
// the environment variables, and the stand-alone program's start and end.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace {

std::string probe()
{
    return std::string(QRB_OUT_DIR) + "/tests/engine_client_probe";
}

// The leak probe leaks on purpose (the engine's own report is what is
// tested), and glibc's setlocale keeps a buffer for good: the address
// sanitizer's leak check stays out of these children.
const char no_sanitizer_leak_check[] = "ASAN_OPTIONS=detect_leaks=0";

const char locale_lines[] =
    "Non-C locale detected. This is not supported.\nCall 'setlocale(LC_NUMERIC, \"C\");' in your code.\n";

TEST(ClientProcess, OnlyTheCLocalesAreAccepted)
{
    struct Case {
        const char *locale;
        const char *out;
    } cases[] = {{"-", "handle\n"}, {"C", "handle\n"}, {"C.UTF-8", "handle\n"}};
    for (const Case &c : cases) {
        qov_test::ProcessResult r = qov_test::run_process({probe(), "locale", c.locale});
        EXPECT_EQ(r.status, 0) << c.locale;
        EXPECT_EQ(r.out, c.out) << c.locale;
        EXPECT_EQ(r.err.find("Non-C locale"), std::string::npos) << c.locale;
    }
}

TEST(ClientProcess, LanguageLocaleIsRefused)
{
    qov_test::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir.path + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8";
    qov_test::ProcessResult r =
        qov_test::run_process({probe(), "locale", "de_DE.UTF-8"}, {"LOCPATH=" + dir.path, no_sanitizer_leak_check});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "none\n");
    EXPECT_EQ(r.err, locale_lines);
}

TEST(ClientProcess, LeakReportOnlyForExactlyOne)
{
    struct Case {
        const char *value;
        bool report;
    } cases[] = {{"1", true}, {"10", false}, {"yes", false}, {"0", false}};
    for (const Case &c : cases) {
        qov_test::ProcessResult r = qov_test::run_process({probe(), "leak"},
                                                         {std::string("QOV_LEAK_REPORT=") + c.value, no_sanitizer_leak_check});
        EXPECT_EQ(r.status, 0) << c.value;
        EXPECT_EQ(r.out, "text\n") << c.value;
        EXPECT_EQ(r.err.find("Blocks not freed:") != std::string::npos, c.report) << c.value << ": " << r.err;
    }
}

TEST(ClientProcess, VerboseFromTheEnvironment)
{
    // The version's build line is logged at the verbose level.
    qov_test::ProcessResult quiet = qov_test::run_process({probe(), "terminal"}, {"QOV_VERBOSE="});
    qov_test::ProcessResult verbose = qov_test::run_process({probe(), "terminal"}, {"QOV_VERBOSE=1"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ((quiet.out + quiet.err).find(" built on "), std::string::npos);
    EXPECT_NE((verbose.out + verbose.err).find(" built on "), std::string::npos) << verbose.out << verbose.err;
}

TEST(ClientProcess, ProgramWithoutArgumentsPrintsUsage)
{
    qov_test::ProcessResult r = qov_test::run_process({std::string(QRB_OUT_DIR) + "/bin/qov"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE((r.out + r.err).find("Usage:   qov [options] [url|path/]filename\n\nBasic options:\n"),
              std::string::npos);
    EXPECT_EQ((r.out + r.err).find("Exiting..."), std::string::npos);
}

TEST(ClientProcess, ProgramWithUnknownOptionFails)
{
    qov_test::ProcessResult r = qov_test::run_process({std::string(QRB_OUT_DIR) + "/bin/qov", "--no-such-option"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find("Exiting... (Fatal error)\n"), std::string::npos) << r.out << r.err;
}

// The program reads qov.conf from its configuration directory, unless the
// command line says "--no-config".
TEST(ClientProcess, ProgramReadsTheUserConfigurationFile)
{
    qov_test::TempDir tmp;
    tmp.write("qov.conf", "[from-user-file]\nprofile-desc=user profile\nosd-duration=4321\n");
    const std::string qov = std::string(QRB_OUT_DIR) + "/bin/qov";
    const std::string home = "QOV_HOME=" + tmp.path;
    qov_test::ProcessResult r = qov_test::run_process({qov, "--show-profile=from-user-file"}, {home});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Profile from-user-file: user profile\n osd-duration=4321\n"), std::string::npos)
        << r.out << r.err;
    r = qov_test::run_process({qov, "--no-config", "--show-profile=from-user-file"}, {home});
    EXPECT_NE((r.out + r.err).find("Unknown profile 'from-user-file'."), std::string::npos) << r.out << r.err;
}

}  // namespace

namespace {

std::string qov_program()
{
    return std::string(QRB_OUT_DIR) + "/bin/qov";
}

TEST(ClientProcess, VersionListsEveryLibraryWithItsVersion)
{
    qov_test::ProcessResult r = qov_test::run_process({qov_program(), "--version"});
    EXPECT_EQ(r.status, 0);
    std::string out = r.out + r.err;
    EXPECT_EQ(out.rfind("qov v0.1.0 ", 0), 0u) << out;
    EXPECT_NE(out.find("\nlibplacebo version: v"), std::string::npos) << out;
    EXPECT_NE(out.find("\nFFmpeg library versions:\n"), std::string::npos) << out;
    for (const char *lib : {"libavcodec", "libavdevice", "libavfilter", "libavformat", "libavutil", "libswresample",
                            "libswscale"}) {
        size_t at = out.find(std::string("\n   ") + lib + " ");
        ASSERT_NE(at, std::string::npos) << lib << ": " << out;
        int major = -1, minor = -1, micro = -1;
        EXPECT_EQ(sscanf(out.c_str() + at + 4 + 15, "%d.%d.%d", &major, &minor, &micro), 3) << lib << ": " << out;
        EXPECT_GT(major, 0) << lib;
    }
    EXPECT_EQ(out.find("Configuration: "), std::string::npos) << "the build configuration is for verbose logs";
}

TEST(ClientProcess, VerboseStartShowsTheBuildConfiguration)
{
    qov_test::ProcessResult r = qov_test::run_process({qov_program(), "--no-config", "-v"});
    std::string out = r.out + r.err;
    EXPECT_NE(out.find("Configuration: --buildtype=release --libqov-only"), std::string::npos) << out;
    EXPECT_NE(out.find("List of enabled features: "), std::string::npos) << out;
}

// An outdated libavcodec found at run time (a preloaded stand-in reports its
// version) ends the initialisation with the reason.
TEST(ClientProcess, IncompatibleLibraryEndsTheStart)
{
    std::string shim = std::string(QRB_OUT_DIR) + "/tests/libengine_avcodec_older.so";
    qov_test::ProcessResult r = qov_test::run_process({qov_program(), "--no-config"},
                                                     {"LD_PRELOAD=" + shim, "ASAN_OPTIONS=verify_asan_link_order=0"});
    std::string out = r.out + r.err;
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(out.find("libavcodec: build version "), std::string::npos) << out;
    EXPECT_NE(out.find(" incompatible with runtime version 50.1.100"), std::string::npos) << out;
    EXPECT_NE(out.find("Exiting... (Fatal error)"), std::string::npos) << out;
}

} // namespace
