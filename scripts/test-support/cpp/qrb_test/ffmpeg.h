// Media made by the ffmpeg tool for tests: one quiet command line for every
// fixture, and clips cached for the run by their arguments, so that the many
// test processes of one run make each clip once. Every gtest program and
// benchmark has this folder on its include path.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qrb_test/process.h"
#include "qrb_test/temp_dir.h"

namespace qrb_test {

// The ffmpeg tool with its quiet flags, as a shell line starts.
inline constexpr const char* kFfmpeg = "ffmpeg -nostdin -loglevel error -y ";

// Runs the ffmpeg tool with `args` after its quiet flags.
inline ProcessResult ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv);
}

// The same with the arguments as one shell line (quoted as a shell reads them).
inline ProcessResult ffmpeg_line(const std::string& args) { return run_shell(kFfmpeg + args); }

// Writes `path` with ffmpeg from the shell line `args` (all but the output
// file); `path`.
inline std::string ffmpeg_file(const std::string& args, const std::string& path) {
  ffmpeg_line(args + " '" + path + "'");
  return path;
}

// The folder clips are cached in: QRB_TEST_CACHE when the run gives one
// (./run test does, and removes it afterwards), else one for this process.
inline const std::string& clip_cache_dir() {
  static const std::string dir = [] {
    const char* run_dir = getenv("QRB_TEST_CACHE");
    if (run_dir && *run_dir) {
      mkdir(run_dir, 0700);
      return std::string(run_dir);
    }
    static TempDir own("qrb-clips");
    return own.path;
  }();
  return dir;
}

// The cache file name for the arguments: their 64-bit FNV-1a hash.
inline std::string clip_cache_name(const std::string& key, const std::string& ext) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", (unsigned long long)h);
  return clip_cache_dir() + "/" + hex + ext;
}

// Makes the cached file through `make(path)` unless it is there; the maker
// writes a private name that is renamed into place, so that two processes
// making one clip at once never see half of it. Its path, empty on failure.
template <class Make>
std::string cached_clip(const std::string& key, const std::string& ext, Make make) {
  std::string file = clip_cache_name(key, ext);
  if (access(file.c_str(), R_OK) == 0) return file;
  std::string part = file.substr(0, file.size() - ext.size()) + ".part" + std::to_string(getpid()) + ext;
  if (!make(part) || rename(part.c_str(), file.c_str()) != 0) {
    unlink(part.c_str());
    return {};
  }
  return file;
}

// A file made by ffmpeg from `args` (all but the output file) with the
// extension `ext` (".mp4"), shared by every test of the run that asks for
// the same arguments; its path, empty when ffmpeg failed.
inline std::string ffmpeg_clip(const std::vector<std::string>& args, const std::string& ext) {
  std::string key;
  for (const std::string& a : args) key += a + '\n';
  return cached_clip(key, ext, [&](const std::string& out) {
    std::vector<std::string> all = args;
    all.push_back(out);
    return ffmpeg(all).status == 0;
  });
}

// The same with the arguments as one shell line.
inline std::string ffmpeg_clip_line(const std::string& args, const std::string& ext) {
  return cached_clip(args, ext, [&](const std::string& out) { return ffmpeg_line(args + " '" + out + "'").status == 0; });
}

// The cached clip under a name of the test's own (a hard link, or a copy
// across file systems); `path`, or empty when neither could be made.
inline std::string place_clip(const std::string& cached, const std::string& path) {
  if (cached.empty()) return {};
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (link(cached.c_str(), path.c_str()) == 0) return path;
  return std::filesystem::copy_file(cached, path, ec) ? path : std::string();
}

// The extension of a file name (".mp4"), empty when it has none.
inline std::string extension_of(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || name.find('/', dot) != std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace qrb_test
