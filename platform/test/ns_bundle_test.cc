// The main bundle of a program copied into bundle-shaped and plain folders,
// each run as its own process.
#include <Foundation/NSBundle.hpp>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qrb_test/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string OutDir() {
  const char* out = std::getenv("QRB_OUT_DIR");
  return out ? out : QRB_OUT_DIR;
}

// Runs `program` with the platform library on its search path and returns what
// it printed; *status gets the exit status.
std::string RunProgram(const std::string& program, int* status) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string libs = "LD_LIBRARY_PATH=" + OutDir() + "/lib";
  std::vector<char*> env;
  for (char** e = environ; *e; e++) {
    if (std::string(*e).rfind("LD_LIBRARY_PATH=", 0) != 0) env.push_back(*e);
  }
  env.push_back(libs.data());
  env.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(out[0]);
  *status = -1;
  if (rc == 0 && waitpid(pid, status, 0) == pid) *status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return text;
}

class MainBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path.empty());
    root_ = fs::canonical(tmp_.path);
  }

  // Copies the probe into `dir` (created) and gives its two printed lines.
  std::string Probe(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(OutDir() + "/tests/bundle_probe", dir / "bundle_probe");
    int status = -1;
    std::string text = RunProgram(dir / "bundle_probe", &status);
    EXPECT_EQ(status, 0);
    return text;
  }

  qrb_test::TempDir tmp_{"qrb-bundle"};
  fs::path root_;
};

TEST_F(MainBundle, AppBundleAndPlainFolders) {
  fs::path app = root_ / "Studio Test.app";
  EXPECT_EQ(Probe(app / "Contents/MacOS"),
            app.string() + "\n" + (app / "Contents/Resources").string() + "\n");
  // A "Contents/MacOS" folder outside an ".app" is just a folder.
  fs::path plain = root_ / "tools/Contents/MacOS";
  EXPECT_EQ(Probe(plain), plain.string() + "\n" + plain.string() + "\n");
  // An ".app" folder holding the program directly is not a bundle layout.
  fs::path direct = root_ / "Direct.app";
  EXPECT_EQ(Probe(direct), direct.string() + "\n" + direct.string() + "\n");
}

TEST_F(MainBundle, TestProgramIsItsFolder) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NS::Bundle* bundle = NS::Bundle::mainBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle, NS::Bundle::mainBundle());
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  std::string dir = fs::path(self).parent_path().string();
  EXPECT_EQ(std::string(bundle->resourcePath()->utf8String()), dir);
  EXPECT_EQ(std::string(bundle->bundlePath()->utf8String()), dir);
  pool->drain();
}

}  // namespace
