// Scripts: a real native plug-in built for the tests and a real ".run"
// executable on an inherited socket, the client names made from file
// names, skipped and unknown files, and the start-up loading.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "player/client_internal.h"
#include "player/test/client_support.h"
#include "player/core.h"
#include "player/scripts.h"
#include "qrb_test/temp_dir.h"
#include "test/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qov_client_test;

const std::string plugin = std::string(QRB_OUT_DIR) + "/tests/qov_test_cplugin.so";

// Waits until the file has the given number of lines; its text.
std::string wait_lines(const std::string &file, int lines)
{
    std::string text;
    for (int i = 0; i < 200; i++) {
        text = qrb_test::read_file(file);
        if (std::count(text.begin(), text.end(), '\n') >= lines)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
}

struct ScriptPlayer {
    qov_test::TempDir tmp;
    std::string out = tmp / "out.txt";
    Player p;
    ScriptPlayer()
    {
        setenv("QOV_TEST_CPLUGIN_OUT", out.c_str(), 1);
        qov_request_log_messages(p.h, "debug");
    }
    ~ScriptPlayer() { unsetenv("QOV_TEST_CPLUGIN_OUT"); }
    int64_t load(const std::string &path)
    {
        QVContext *ctx = p.h->qvctx;
        qv_core_lock(ctx);
        int64_t r = qv_load_script(ctx, path.c_str());
        qv_core_unlock(ctx);
        return r;
    }
    std::string copy_plugin(const std::string &name)
    {
        fs::create_directories(fs::path(tmp / name).parent_path());
        fs::copy_file(plugin, tmp / name);
        return tmp / name;
    }
    std::string write_run(const std::string &name, const std::string &tag)
    {
        fs::create_directories(fs::path(tmp / name).parent_path());
        // Sets a property over its socket and records its argument and the reply
        // (event lines before it are skipped).
        std::string file = tmp.write(name, "#!/bin/bash\n"
                                           "fd=${1#--qov-ipc-fd=}\n"
                                           "echo '{\"command\":[\"set_property\",\"osd-duration\",1234]}' >&$fd\n"
                                           "while read -r reply <&$fd; do\n"
                                           "  case $reply in *request_id*) break ;; esac\n"
                                           "done\n"
                                           "echo \"" + tag + " ${1%%=*} $reply\" >> '" + out + "'\n");
        chmod(file.c_str(), 0755);
        return file;
    }
    int64_t osd_duration()
    {
        int64_t v = 0;
        qov_get_property(p.h, "osd-duration", QOV_FORMAT_INT64, &v);
        return v;
    }
};

TEST(Scripts, NativePluginGetsThePlayersFunctions)
{
    ScriptPlayer s;
    ASSERT_TRUE(fs::exists(plugin));
    EXPECT_GT(s.load(s.copy_plugin("1-my script.so")), 0);
    EXPECT_TRUE(wait_log(s.p.h, "Overriding already set function qov_wait_event"));
    EXPECT_EQ(wait_lines(s.out, 1), "1_my_script so 1 0\n");
    EXPECT_EQ(s.osd_duration(), 4321);
}

TEST(Scripts, RunScriptDrivesThePlayerOverItsSocket)
{
    ScriptPlayer s;
    EXPECT_GT(s.load(s.write_run("drive.run", "drive")), 0);
    std::string text = wait_lines(s.out, 1);
    EXPECT_EQ(text.rfind("drive --qov-ipc-fd {", 0), 0u) << text;
    EXPECT_NE(text.find("\"error\":\"success\""), std::string::npos) << text;
    EXPECT_EQ(s.osd_duration(), 1234);
}

TEST(Scripts, FileNamesChooseWhatLoads)
{
    ScriptPlayer s;
    EXPECT_EQ(s.load(s.tmp.write("x.disable", "")), 0);
    EXPECT_EQ(s.load(s.tmp.write("x.lua", "")), -1);
    EXPECT_TRUE(wait_log(s.p.h, ("Can't load unknown script: " + s.tmp / "x.lua").c_str()));
    fs::create_directory(s.tmp / "empty");
    EXPECT_EQ(s.load(s.tmp / "empty"), -1);
    EXPECT_TRUE(wait_log(s.p.h, "Cannot find main.* for any supported scripting backend in"));
    // A directory with both main files loads the native one, named after the directory.
    s.copy_plugin("both/main.so");
    s.write_run("both/main.run", "run");
    EXPECT_GT(s.load(s.tmp / "both"), 0);
    EXPECT_EQ(wait_lines(s.out, 1), "both so 1 0\n");
    s.copy_plugin("broken.so");
    fs::resize_file(s.tmp / "broken.so", 10);
    EXPECT_GT(s.load(s.tmp / "broken.so"), 0);
    EXPECT_TRUE(wait_log(s.p.h, "C plugin error: '"));
    EXPECT_TRUE(wait_log(s.p.h, "Could not load cplugin script"));
}

// A bare file name is the file in the current directory, for the library
// loader as for the program search path.
TEST(Scripts, BareFileNamesLoadTheFilesOfTheCurrentDirectory)
{
    ScriptPlayer s;
    s.copy_plugin("plug.so");
    s.write_run("prog.run", "prog");
    fs::path before = fs::current_path();
    fs::current_path(s.tmp.path);
    for (const char *name : {"plug.so", "prog.run"}) {
        const char *cmd[] = {"load-script", name, nullptr};
        EXPECT_EQ(qov_command(s.p.h, cmd), 0) << name;
    }
    // The plug-in opens its library on its own thread: stay until both ran.
    std::string text = wait_lines(s.out, 2);
    fs::current_path(before);
    EXPECT_NE(text.find("plug so 1 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("prog --qov-ipc-fd {"), std::string::npos) << text;
}

// A player of the home folder with the options; its start-up loading result.
// A player initialised with the options; initialisation loads its scripts.
qov_handle *start_player(const std::string &home, std::vector<std::pair<const char *, const char *>> options)
{
    setenv("QOV_HOME", home.c_str(), 1);
    qov_handle *h = qov_create();
    for (const auto &[name, value] : options)
        qov_set_option_string(h, name, value);
    qov_initialize(h);
    unsetenv("QOV_HOME");
    return h;
}

bool load_scripts(qov_handle *h)
{
    qv_core_lock(h->qvctx);
    bool ok = qv_load_scripts(h->qvctx);
    qv_core_unlock(h->qvctx);
    return ok;
}

TEST(Scripts, StartupLoadingFromTheOptionAndTheScriptsDirectory)
{
    ScriptPlayer s;
    s.copy_plugin("home/scripts/a.so");
    s.write_run("home/scripts/b.run", "b");
    s.tmp.write("home/scripts/.hidden.lua", "");
    s.tmp.write("home/scripts/c.disable", "");
    std::string extra = s.write_run("extra.run", "extra");
    // An embedded player loads nothing from the scripts directory by itself.
    qov_handle *h = start_player(s.tmp / "home", {});
    EXPECT_TRUE(load_scripts(h));
    qov_terminate_destroy(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(qrb_test::read_file(s.out), "");

    // Initialisation loads each script once.
    h = start_player(s.tmp / "home", {{"config", "yes"}, {"load-scripts", "yes"}, {"scripts", extra.c_str()}});
    std::string text = wait_lines(s.out, 3);
    EXPECT_NE(text.find("extra --qov-ipc-fd"), std::string::npos) << text;
    EXPECT_NE(text.find("a so 1 0"), std::string::npos) << text;
    EXPECT_NE(text.find("b --qov-ipc-fd"), std::string::npos) << text;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    text = qrb_test::read_file(s.out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;

    s.tmp.write("home/scripts/d.lua", "");
    EXPECT_FALSE(load_scripts(h));
    qov_terminate_destroy(h);
}

}  // namespace
