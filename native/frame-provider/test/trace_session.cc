#include "support/trace_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/trace_reader.h"

namespace frame_provider_test {
namespace {

std::string& Directory() {
  static std::string dir;
  return dir;
}

class TraceSession : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qrb-frame-trace-XXXXXX";
    if (!mkdtemp(pattern)) return;
    Directory() = pattern;
    SetTraceWindowOpen(true);
    setenv(kQrbFrameTraceDirVariable, pattern, 1);
  }
  void TearDown() override {
    if (!Directory().empty()) std::filesystem::remove_all(Directory());
  }
};

[[maybe_unused]] auto* const kSession = ::testing::AddGlobalTestEnvironment(new TraceSession);

}  // namespace

const std::string& TraceRecordPath() {
  static std::string path = Directory().empty() ? "" : Directory() + "/" + std::to_string(getpid()) + ".bin";
  return path;
}

void SetTraceWindowOpen(bool open) { WriteWindow(Directory(), 0, open ? UINT64_MAX : 0); }

uint64_t TraceRecordCount() {
  return ReadRecordCount(TraceRecordPath());
}

std::vector<QrbTraceRecord> TraceRecordsOf(uint64_t code, uint64_t identity, uint64_t since) {
  std::vector<QrbTraceRecord> records = ReadRecords(TraceRecordPath());
  std::vector<QrbTraceRecord> matching;
  for (size_t i = since; i < records.size(); ++i) {
    if (records[i].code == code && records[i].a == identity) matching.push_back(records[i]);
  }
  return matching;
}

}  // namespace frame_provider_test
