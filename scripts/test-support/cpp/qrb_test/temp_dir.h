// A temporary folder for a C++ test, made under /tmp and removed with
// everything in it when the object goes. Every gtest program has this folder
// on its include path.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qrb_test {

struct TempDir {
  std::string path;  // empty when the folder could not be made

  explicit TempDir(const char* tag = "qrb-test") {
    std::string pattern = std::string("/tmp/") + tag + "-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path + "/" + name; }

  // Writes the file (binary, replacing it) and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::string file = *this / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
};

// The whole file's bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qrb_test
