// The debug lines of the configuration-file search and of user path
// expansion, from the paths probe run in a fresh environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The probe's log lines ("log: " removed) for the questions, run with only
// HOME (and the given variables) in its environment.
std::vector<std::string> logged(const std::vector<std::string> &env, const std::vector<std::string> &questions)
{
    std::vector<std::string> argv = {"/usr/bin/env", "-i"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(qov_test::test_program("engine_paths_probe"));
    argv.push_back("--log");
    argv.insert(argv.end(), questions.begin(), questions.end());
    qov_test::ProcessResult r = qov_test::run_process(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("log: ", 0) == 0)
            lines.push_back(line.substr(5));
    }
    return lines;
}

TEST(PathMessages, SearchAndExpansionAreLoggedAtDebugLevel)
{
    qov_test::TempDir tmp("qov-pathmsg");
    ASSERT_FALSE(tmp.path.empty());
    const std::string home = tmp.path;
    const std::string conf = home + "/.config/qov";
    fs::create_directories(conf);
    std::ofstream(conf + "/b.conf") << "";
    const std::string env_home = "HOME=" + home;

    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> questions;
        std::vector<std::string> log;
    } cases[] = {
        // Every alternative in every directory that exists as a kind.
        {{env_home},
         {"all", "a.conf|b.conf"},
         {"debug: config path: 'a.conf' -/-> '" + conf + "/a.conf'",
          "debug: config path: 'b.conf' -> '" + conf + "/b.conf'",
          "debug: config path: 'a.conf' -/-> '" + home + "/.qov/a.conf'",
          "debug: config path: 'b.conf' -/-> '" + home + "/.qov/b.conf'",
          "debug: config path: 'a.conf' -/-> '/usr/local/etc/qov/a.conf'",
          "debug: config path: 'b.conf' -/-> '/usr/local/etc/qov/b.conf'"}},
        // One file wanted: the search stops at the first one found.
        {{env_home},
         {"find", "a.conf|b.conf"},
         {"debug: config path: 'a.conf' -/-> '" + conf + "/a.conf'",
          "debug: config path: 'b.conf' -> '" + conf + "/b.conf'"}},
        {{env_home},
         {"user", "~/x", "user", "~~/b.conf", "user", "~~desktop/x", "user", "plain", "user", "~nouser/x"},
         {"debug: user path: '~/x' -> '" + home + "/x'",
          "debug: config path: 'b.conf' -> '" + conf + "/b.conf'",
          "debug: user path: '~~/b.conf' -> '" + conf + "/b.conf'",
          "debug: user path: '~~desktop/x' -> '" + home + "/Desktop/x'"}},
        {{env_home},
         {"file", "home", "wl", "file", "nosuch", "x"},
         {"debug: home path: 'wl' -> '" + conf + "/wl'", "debug: nosuch path: 'x' -> '-'"}},
        // The forced directory is itself a user path.
        {{env_home, "QOV_HOME=~/forced"}, {"kind", "home"}, {"debug: user path: '~/forced' -> '" + home + "/forced'"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logged(c.env, c.questions), c.log) << c.questions[0] << " " << c.questions[1];
}

} // namespace
