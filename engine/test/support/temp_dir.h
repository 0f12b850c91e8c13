// A temporary folder for a test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qov_test {

struct TempDir {
    std::string path;
    explicit TempDir(const char *tag = "qov-test")
    {
        std::string tmpl = std::string("/tmp/") + tag + "-XXXXXX";
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Writes the file (binary, replacing it) and returns its path.
    std::string write(const std::string &name, const std::string &text) const
    {
        std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
};

}  // namespace qov_test
