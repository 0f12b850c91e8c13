#include "presentation_trace.h"

#include <cstring>
#include <string>

namespace OutputView {

namespace {

bool ReleaseOrdered(unsigned field) {
  return field == kTraceGpuStatus || field == kTracePresentedHandlerNs || field == kTraceOutcome;
}

}  // namespace

const std::vector<std::string>& TraceFieldNames() {
  static const std::vector<std::string> names{
      "callbackNs", "submitTargetNs", "displayTargetNs", "generation", "presentCallNs", "gpuStartNs", "gpuEndNs",
      "gpuStatus", "presentedNs", "presentedHandlerNs", "outcome", "epoch", "displayCheckStartNs",
      "displayCheckEndNs"};
  return names;
}

const std::vector<std::string>& TraceOutcomeNames() {
  static const std::vector<std::string> names{
      "pending", "invalid-link-timing", "no-provider", "stale-provider", "no-new-frame", "invalid-size",
      "no-drawable", "drawable-size-mismatch", "in-flight-limit", "no-readable-frame", "read-budget-busy",
      "no-texture", "no-command", "submitted", "frame-read-budget-exhausted", "superseded-cv-tick"};
  return names;
}

PhysicalPresentationTrace::PhysicalPresentationTrace() : rows_(new Row[kCapacity]) {
  for (uint32_t r = 0; r < kCapacity; ++r)
    for (auto& f : rows_[r]) f.store(0, std::memory_order_relaxed);
}

uint32_t PhysicalPresentationTrace::Begin(const Start& s) {
  const uint32_t index = count_.load(std::memory_order_relaxed);
  if (index >= kCapacity) {
    overflow_.fetch_add(1, std::memory_order_relaxed);
    return kNoTraceRow;
  }
  Row& row = rows_[index];
  for (auto& f : row) f.store(0, std::memory_order_relaxed);
  row[kTraceCallbackNs].store(s.callbackNs, std::memory_order_relaxed);
  row[kTraceSubmitTargetNs].store(s.submitTargetNs, std::memory_order_relaxed);
  row[kTraceDisplayTargetNs].store(s.displayTargetNs, std::memory_order_relaxed);
  row[kTraceEpoch].store(s.epoch, std::memory_order_relaxed);
  row[kTraceDisplayCheckStartNs].store(s.checkStartNs, std::memory_order_relaxed);
  row[kTraceDisplayCheckEndNs].store(s.checkEndNs, std::memory_order_relaxed);
  count_.store(index + 1, std::memory_order_seq_cst);
  return index;
}

void PhysicalPresentationTrace::Set(uint32_t row, TraceField field, uint64_t value) {
  if (row >= kCapacity || field >= kTraceFieldCount) return;
  rows_[row][field].store(value, ReleaseOrdered(field) ? std::memory_order_release : std::memory_order_relaxed);
}

std::vector<uint8_t> PhysicalPresentationTrace::CopyRows() const {
  const uint32_t n = count_.load(std::memory_order_acquire);
  std::vector<uint8_t> bytes(size_t(n) * kRowBytes);
  for (uint32_t r = 0; r < n; ++r) {
    uint64_t values[kTraceFieldCount];
    for (unsigned f : {kTraceOutcome, kTraceGpuStatus, kTracePresentedHandlerNs})
      values[f] = rows_[r][f].load(std::memory_order_acquire);
    for (unsigned f = 0; f < kTraceFieldCount; ++f)
      if (!ReleaseOrdered(f)) values[f] = rows_[r][f].load(std::memory_order_relaxed);
    uint8_t* out = bytes.data() + size_t(r) * kRowBytes;
    for (unsigned f = 0; f < kTraceFieldCount; ++f)
      for (unsigned b = 0; b < 8; ++b) out[f * 8 + b] = uint8_t(values[f] >> (8 * b));
  }
  return bytes;
}

}  // namespace OutputView
