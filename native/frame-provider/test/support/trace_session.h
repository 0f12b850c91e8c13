// Every test program of this folder records its provider events into a
// private trace directory, so that tests can check the records a provider
// writes. The window starts open.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frame_provider/frame_trace.h"

namespace frame_provider_test {

// This process's record file; empty when the session could not be set up.
const std::string& TraceRecordPath();
// Opens or closes the collector's window.
void SetTraceWindowOpen(bool open);
// Records claimed so far.
uint64_t TraceRecordCount();
// The records of `code` whose first value is `identity`, claimed at or after
// index `since`, in claim order.
std::vector<QrbTraceRecord> TraceRecordsOf(uint64_t code, uint64_t identity, uint64_t since);

}  // namespace frame_provider_test
