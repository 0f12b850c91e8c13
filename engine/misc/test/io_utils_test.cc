#include "misc/io_utils.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "test/support/temp_dir.h"

namespace {

using qrb_test::read_file;

std::set<std::string> list_dir(const std::string &path)
{
    std::set<std::string> names;
    DIR *d = opendir(path.c_str());
    while (dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.insert(e->d_name);
    }
    closedir(d);
    return names;
}

class AtomicSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(tmp.path.empty());
        dir = tmp.path;
        target = dir + "/state.json";
    }
    qov_test::TempDir tmp{"qov-save"};
    std::string dir, target;
};

TEST_F(AtomicSave, ReplacesTheFile)
{
    std::string first = "old contents";
    ASSERT_TRUE(qv_save_to_file(target.c_str(), first.data(), first.size()));
    EXPECT_EQ(read_file(target), first);
    std::string second(100000, 'n');
    ASSERT_TRUE(qv_save_to_file(target.c_str(), second.data(), second.size()));
    EXPECT_EQ(read_file(target), second);
    EXPECT_EQ(list_dir(dir), std::set<std::string>{"state.json"});
}

// The write runs out of file size (RLIMIT_FSIZE) in a child process: the
// target keeps its old contents and no temporary file is left behind.
TEST_F(AtomicSave, FailedWriteLeavesTargetAndNoTemporary)
{
    std::string old = "previous state";
    ASSERT_TRUE(qv_save_to_file(target.c_str(), old.data(), old.size()));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string big(64 * 1024, 'x');
        bool ok = qv_save_to_file(target.c_str(), big.data(), big.size());
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save reported success";
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(list_dir(dir), std::set<std::string>{"state.json"});
}

TEST_F(AtomicSave, UnwritableDirectoryFails)
{
    std::string missing = dir + "/absent/file";
    EXPECT_FALSE(qv_save_to_file(missing.c_str(), "x", 1));
    // A target that is a directory: the rename fails, the temporary stays.
    std::string sub = dir + "/sub";
    mkdir(sub.c_str(), 0700);
    mkdir((sub + "/inner").c_str(), 0700);
    EXPECT_FALSE(qv_save_to_file((sub + "/inner").c_str(), "x", 1));
    EXPECT_TRUE(list_dir(sub).count("inner"));
}

TEST(AtomicSaveDeathTest, NullArgumentsStop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(qv_save_to_file("/tmp/x", "x", 0), "Assertion `filepath && data && size' failed.");
}

}  // namespace
