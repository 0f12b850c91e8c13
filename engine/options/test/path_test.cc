// Directory kinds, configuration file search and user paths. The platform
// directories are fixed at their first use in a process, so every case runs
// the probe program in a fresh process with an environment of its own.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

class UserPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        root = fs::canonical(tmp.path).string();
        home = root + "/home";
        fs::create_directories(home);
    }

    // Runs the probe with exactly this environment (nothing inherited) and
    // returns its answer lines.
    std::vector<std::string> probe(const Env &env, const std::vector<std::string> &args,
                                   const std::string &program = qov_test::test_program("engine_paths_probe"))
    {
        std::vector<std::string> argv = {"/usr/bin/env", "-i"};
        for (auto &[k, v] : env)
            argv.push_back(k + "=" + v);
        argv.push_back(program);
        argv.insert(argv.end(), args.begin(), args.end());
        qov_test::ProcessResult r = qov_test::run_process(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // One answer per kind, in order.
    std::vector<std::string> kinds(const Env &env, const std::vector<std::string> &names,
                                   const std::vector<std::string> &options = {})
    {
        std::vector<std::string> args = options;
        for (auto &n : names) {
            args.push_back("kind");
            args.push_back(n);
        }
        return probe(env, args);
    }

    static void touch(const std::string &path)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "# test\n";
    }

    qov_test::TempDir tmp{"qov-paths"};
    std::string root, home;
};

const std::vector<std::string> all_kinds = {"home", "old_home", "cache", "state", "global",
                                            "desktop", "osxbundle", "exe_dir", "nosuch"};

TEST_F(UserPaths, PlatformKindsFromTheEnvironment)
{
    std::string cfg = home + "/.config/qov";
    // Unset and empty XDG_CONFIG_HOME both mean ~/.config/qov.
    for (const Env &env : {Env{{"HOME", home}}, Env{{"HOME", home}, {"XDG_CONFIG_HOME", ""}}}) {
        auto got = kinds(env, all_kinds);
        ASSERT_EQ(got.size(), all_kinds.size());
        EXPECT_EQ(got[0], cfg);
        EXPECT_EQ(got[1], home + "/.qov");
        EXPECT_EQ(got[2].rfind(home + "/Library/Caches/", 0), 0u) << got[2];
        EXPECT_NE(got[2].find('.', home.size() + 16), std::string::npos) << "no reverse-DNS name: " << got[2];
        EXPECT_EQ(got[3], cfg) << "state falls back to the configuration directory";
        EXPECT_EQ(got[4], "/usr/local/etc/qov");
        EXPECT_EQ(got[5], home + "/Desktop");
        EXPECT_EQ(got[6], "(none)") << "osxbundle needs QOVBUNDLE";
        EXPECT_EQ(got[7], "(none)");
        EXPECT_EQ(got[8], "(none)");
    }

    auto xdg = kinds({{"HOME", home}, {"XDG_CONFIG_HOME", root + "/xdg"}}, {"home", "state"});
    EXPECT_EQ(xdg, (std::vector<std::string>{root + "/xdg/qov", root + "/xdg/qov"}));

    // Without HOME only the fixed and XDG kinds are left.
    auto bare = kinds({{"XDG_CONFIG_HOME", root + "/xdg"}}, {"home", "old_home", "cache", "desktop", "global"});
    EXPECT_EQ(bare, (std::vector<std::string>{root + "/xdg/qov", "(none)", root + "/xdg/qov", "(none)",
                                              "/usr/local/etc/qov"}));
    auto nothing = kinds({}, {"home", "cache", "state", "global"});
    EXPECT_EQ(nothing, (std::vector<std::string>{"(none)", "(none)", "(none)", "/usr/local/etc/qov"}));
}

TEST_F(UserPaths, OldDirectoryServesUntilTheNewOneExists)
{
    fs::create_directories(home + "/.qov");
    auto got = kinds({{"HOME", home}}, {"home", "old_home", "cache", "state"});
    EXPECT_EQ(got, (std::vector<std::string>{home + "/.qov", "(none)", home + "/.qov/cache", home + "/.qov"}));

    fs::create_directories(home + "/.config/qov");
    got = kinds({{"HOME", home}}, {"home", "old_home"});
    EXPECT_EQ(got, (std::vector<std::string>{home + "/.config/qov", home + "/.qov"}));
}

TEST_F(UserPaths, LongHomeIsNotCut)
{
    std::string deep = home;
    while (deep.size() < 700)
        deep += "/" + std::string(100, 'd');
    fs::create_directories(deep);
    auto got = kinds({{"HOME", deep}}, {"home", "cache"});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], deep + "/.config/qov");
    EXPECT_EQ(got[1].rfind(deep + "/Library/Caches/", 0), 0u);
}

TEST_F(UserPaths, ForcedConfigurationDirectory)
{
    std::string forced = root + "/forced";
    touch(forced + "/qov.conf");
    touch(home + "/.config/qov/qov.conf");
    touch(home + "/.config/qov/input.conf");
    const std::vector<std::string> questions = {"kind", "home", "kind", "old_home", "kind", "cache",
                                                "kind", "state", "kind", "global", "kind", "desktop",
                                                "all", "qov.conf", "user", "~~/input.conf"};
    const std::vector<std::string> expected = {forced, "(none)", "", forced, "(none)", home + "/Desktop",
                                               forced + "/qov.conf", forced + "/input.conf"};
    // QOV_HOME, a user path in QOV_HOME, and the option overriding QOV_HOME.
    std::vector<std::pair<Env, std::vector<std::string>>> setups = {
        {{{"HOME", home}, {"QOV_HOME", forced}}, {}},
        {{{"HOME", root}, {"QOV_HOME", "~/forced"}}, {}},
        {{{"HOME", home}, {"QOV_HOME", root + "/elsewhere"}}, {"--config-dir=" + forced}},
    };
    for (auto &[env, options] : setups) {
        std::vector<std::string> args = options;
        args.insert(args.end(), questions.begin(), questions.end());
        auto got = probe(env, args);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t n = 0; n < expected.size(); n++) {
            if (n == 2) {
                // The cache stays the platform's.
                EXPECT_NE(got[n].find("/Library/Caches/"), std::string::npos) << got[n];
                EXPECT_EQ(got[n].find(forced), std::string::npos) << got[n];
                continue;
            }
            if (n == 5)
                continue;  // desktop follows HOME, checked elsewhere
            EXPECT_EQ(got[n], expected[n]) << "answer " << n;
        }
    }
}

TEST_F(UserPaths, ConfigurationOff)
{
    touch(home + "/.config/qov/qov.conf");
    Env env = {{"HOME", home}, {"QOV_HOME", root + "/forced"}};
    std::vector<std::string> args = {"--no-config"};
    for (auto &k : all_kinds) {
        args.push_back("kind");
        args.push_back(k);
    }
    for (const char *q : {"find", "qov.conf", "all", "qov.conf", "user", "~~home/watch_later",
                          "user", "~~/qov.conf", "file", "cache", "x"})
        args.push_back(q);
    auto got = probe(env, args);
    std::vector<std::string> expected(all_kinds.size(), "(none)");
    expected.insert(expected.end(), {"(none)", "", "watch_later", "qov.conf", "(none)"});
    EXPECT_EQ(got, expected);
}

TEST_F(UserPaths, UserPathPrefixes)
{
    touch(home + "/.config/qov/scripts.conf");
    Env env = {{"HOME", home}, {"USERPROFILE", root + "/profile"}};
    struct Case {
        const char *path;
        std::string want;
    } cases[] = {
        {"~/clips/a.mov", home + "/clips/a.mov"},
        {"~/", home},
        {"~//etc/x", "/etc/x"},  // an absolute rest stays as it is
        {"~~/scripts.conf", home + "/.config/qov/scripts.conf"},
        {"~~/missing.conf", home + "/.config/qov/missing.conf"},
        {"~~home/watch_later", home + "/.config/qov/watch_later"},
        {"~~cache/thumbs", ""},  // checked below
        {"~~state/history", home + "/.config/qov/history"},
        {"~~desktop/shot.png", home + "/Desktop/shot.png"},
        {"~~global/qov.conf", "/usr/local/etc/qov/qov.conf"},
        {"~~nosuch/file", "file"},
        {"~~exe_dir/file", "file"},
        {"~root/file", "~root/file"},
        {"~", "~"},
        {"~name", "~name"},
        {"~~home", "~~home"},
        {"a/~/b", "a/~/b"},
        {"/abs/path", "/abs/path"},
    };
    std::vector<std::string> args;
    for (auto &c : cases) {
        args.push_back("user");
        args.push_back(c.path);
    }
    args.insert(args.end(), {"norm", "~/./a//b/", "norm", "~~home/x"});
    auto got = probe(env, args);
    ASSERT_EQ(got.size(), std::size(cases) + 2);
    for (size_t n = 0; n < std::size(cases); n++) {
        if (std::string(cases[n].path) == "~~cache/thumbs") {
            EXPECT_EQ(got[n].rfind(home + "/Library/Caches/", 0), 0u);
            EXPECT_TRUE(got[n].ends_with("/thumbs")) << got[n];
            continue;
        }
        EXPECT_EQ(got[n], cases[n].want) << cases[n].path;
    }
    EXPECT_EQ(got[std::size(cases)], home + "/a/b");
    EXPECT_EQ(got[std::size(cases) + 1], home + "/.config/qov/x");

    // Without HOME, USERPROFILE stands in; with neither the rest is left.
    auto profile = probe({{"USERPROFILE", root + "/profile"}}, {"user", "~/a"});
    EXPECT_EQ(profile, (std::vector<std::string>{root + "/profile/a"}));
    auto neither = probe({}, {"user", "~/a", "user", "~~desktop/a"});
    EXPECT_EQ(neither, (std::vector<std::string>{"a", "a"}));
}

TEST_F(UserPaths, AlternativesInPriorityOrder)
{
    std::string cfg = home + "/.config/qov", old = home + "/.qov";
    for (auto &d : {cfg, old}) {
        touch(d + "/probe-a.conf");
        touch(d + "/probe-b.conf");
    }
    Env env = {{"HOME", home}};
    auto got = probe(env, {"all", "probe-a.conf|probe-b.conf", "find", "probe-a.conf|probe-b.conf",
                           "find", "probe-b.conf|probe-a.conf", "all", "probe-missing.conf",
                           "find", "probe-missing.conf", "user", "~~/probe-a.conf|probe-b.conf"});
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], old + "/probe-b.conf:" + old + "/probe-a.conf:" + cfg + "/probe-b.conf:" + cfg +
                          "/probe-a.conf");
    EXPECT_EQ(got[1], cfg + "/probe-a.conf");
    EXPECT_EQ(got[2], cfg + "/probe-b.conf");
    EXPECT_EQ(got[3], "");
    EXPECT_EQ(got[4], "(none)");
    EXPECT_EQ(got[5], cfg + "/probe-a.conf");

    // The first existing alternative of the highest-priority directory that
    // has one wins, even when a lower directory has an earlier alternative.
    fs::remove(cfg + "/probe-a.conf");
    fs::remove(cfg + "/probe-b.conf");
    touch(cfg + "/probe-c.conf");
    got = probe(env, {"find", "probe-b.conf|probe-c.conf", "find", "probe-b.conf|probe-d.conf"});
    EXPECT_EQ(got, (std::vector<std::string>{cfg + "/probe-c.conf", old + "/probe-b.conf"}));
}

TEST_F(UserPaths, BundleResourcesWhileRequested)
{
    // Copied into an application bundle, the probe finds its resources there,
    // searched between the user's directories and the global one.
    std::string app = root + "/Studio.app";
    std::string probe_copy = app + "/Contents/MacOS/engine_paths_probe";
    fs::create_directories(app + "/Contents/MacOS");
    fs::copy_file(qov_test::test_program("engine_paths_probe"), probe_copy);
    std::string resources = app + "/Contents/Resources";
    touch(resources + "/probe.conf");
    touch(home + "/.config/qov/probe.conf");
    std::string out = QRB_OUT_DIR;
    Env env = {{"HOME", home}, {"LD_LIBRARY_PATH", out + "/lib:" + out + "/vendor"}};

    auto off = probe(env, {"kind", "osxbundle", "all", "probe.conf"}, probe_copy);
    EXPECT_EQ(off, (std::vector<std::string>{"(none)", home + "/.config/qov/probe.conf"}));

    env["QOVBUNDLE"] = "";
    auto on = probe(env, {"kind", "osxbundle", "all", "probe.conf", "user", "~~osxbundle/probe.conf"}, probe_copy);
    EXPECT_EQ(on, (std::vector<std::string>{resources, resources + "/probe.conf:" + home + "/.config/qov/probe.conf",
                                            resources + "/probe.conf"}));

    // A forced configuration directory switches the bundle off.
    env["QOV_HOME"] = root + "/forced";
    EXPECT_EQ(probe(env, {"kind", "osxbundle"}, probe_copy), (std::vector<std::string>{"(none)"}));

    // Outside a bundle the resources are the program's own directory.
    char self[PATH_MAX];
    ASSERT_NE(realpath(qov_test::test_program("engine_paths_probe").c_str(), self), nullptr);
    auto plain = probe({{"QOVBUNDLE", "1"}}, {"kind", "osxbundle"});
    EXPECT_EQ(plain, (std::vector<std::string>{fs::path(self).parent_path().string()}));
}

TEST_F(UserPaths, UserFilesAndDirectories)
{
    Env env = {{"HOME", home}};
    auto got = probe(env, {"file", "home", "watch_later", "mkdir", "cache", "thumbs/big", "mkdir",
                           "nosuch", "x", "file", "state", "history.log"});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], home + "/.config/qov/watch_later");
    EXPECT_FALSE(fs::exists(got[0])) << "finding a user file creates nothing";
    EXPECT_TRUE(got[1].ends_with("/thumbs/big")) << got[1];
    EXPECT_TRUE(fs::is_directory(got[1])) << got[1];
    EXPECT_EQ(got[2], "(none)");
    EXPECT_EQ(got[3], home + "/.config/qov/history.log");
}

}  // namespace
