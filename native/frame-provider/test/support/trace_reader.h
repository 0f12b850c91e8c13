// Reads back frame-trace record files in tests, and opens a trace directory
// with a control file whose window the test sets.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_provider/frame_trace.h"

namespace frame_provider_test {

inline void WriteWindow(const std::string& dir, uint64_t startNs, uint64_t endNs) {
  int fd = open((dir + "/control").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  uint64_t window[2] = {startNs, endNs};
  if (ftruncate(fd, kQrbTraceControlSize) == 0) (void)!pwrite(fd, window, sizeof window, 0);
  close(fd);
}

inline uint64_t ReadRecordCount(const std::string& path) {
  uint64_t count = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (pread(fd, &count, sizeof count, 0) != sizeof count) count = 0;
  close(fd);
  return count;
}

// Records of one record file, in claim order (at most the file's capacity).
inline std::vector<QrbTraceRecord> ReadRecords(const std::string& path, uint64_t* outCount = nullptr) {
  std::vector<QrbTraceRecord> records;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return records;
  uint64_t count = 0;
  if (pread(fd, &count, sizeof count, 0) == sizeof count) {
    uint64_t n = count < kQrbTraceRecordCapacity ? count : kQrbTraceRecordCapacity;
    records.resize(n);
    ssize_t want = static_cast<ssize_t>(n * sizeof(QrbTraceRecord));
    if (pread(fd, records.data(), want, kQrbTraceHeaderSize) != want) records.clear();
  }
  close(fd);
  if (outCount) *outCount = count;
  return records;
}

}  // namespace frame_provider_test
