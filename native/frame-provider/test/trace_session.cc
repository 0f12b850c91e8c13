#include "support/trace_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "qrb_test/temp_dir.h"

#include "support/trace_reader.h"

namespace frame_provider_test {
namespace {

std::unique_ptr<qrb_test::TempDir>& Folder() {
  static std::unique_ptr<qrb_test::TempDir> folder;
  return folder;
}

const std::string& Directory() {
  static const std::string none;
  return Folder() ? Folder()->path : none;
}

class TraceSession : public ::testing::Environment {
 public:
  void SetUp() override {
    Folder() = std::make_unique<qrb_test::TempDir>("qrb-frame-trace");
    if (Directory().empty()) return;
    SetTraceWindowOpen(true);
    setenv(kQrbFrameTraceDirVariable, Directory().c_str(), 1);
  }
  void TearDown() override { Folder().reset(); }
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
