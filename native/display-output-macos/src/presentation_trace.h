// The physical presentation trace: one row per display tick of a presentation
// that drives a physical display, filled in as the tick's frame goes through
// the GPU and reaches the screen. Rows are allocated once, never wrap, and are
// written without locks; the read-out copies them as they are.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OutputView {

inline constexpr uint32_t kNoTraceRow = 0xffffffffu;

enum TraceField : unsigned {
  kTraceCallbackNs, kTraceSubmitTargetNs, kTraceDisplayTargetNs, kTraceGeneration, kTracePresentCallNs,
  kTraceGpuStartNs, kTraceGpuEndNs, kTraceGpuStatus, kTracePresentedNs, kTracePresentedHandlerNs, kTraceOutcome,
  kTraceEpoch, kTraceDisplayCheckStartNs, kTraceDisplayCheckEndNs, kTraceFieldCount
};

enum TraceOutcome : uint64_t {
  kOutcomePending, kOutcomeInvalidLinkTiming, kOutcomeNoProvider, kOutcomeStaleProvider, kOutcomeNoNewFrame,
  kOutcomeInvalidSize, kOutcomeNoDrawable, kOutcomeDrawableSizeMismatch, kOutcomeInFlightLimit,
  kOutcomeNoReadableFrame, kOutcomeReadBudgetBusy, kOutcomeNoTexture, kOutcomeNoCommand, kOutcomeSubmitted,
  kOutcomeFrameReadBudgetExhausted, kOutcomeSupersededCvTick, kOutcomeCount
};

// The names the host reads the rows by, in index order.
const std::vector<std::string>& TraceFieldNames();
const std::vector<std::string>& TraceOutcomeNames();

class PhysicalPresentationTrace {
 public:
  static constexpr uint32_t kCapacity = 32768;
  static constexpr size_t kRowBytes = kTraceFieldCount * 8;

  PhysicalPresentationTrace();

  struct Start {
    uint64_t callbackNs = 0, submitTargetNs = 0, displayTargetNs = 0, epoch = 0, checkStartNs = 0, checkEndNs = 0;
  };
  // The index of a new row, or kNoTraceRow (counted as overflow) when full.
  uint32_t Begin(const Start& start);
  // Stores one field of a begun row; gpuStatus, presentedHandlerNs and outcome
  // are stored with release ordering (write them last). No row: nothing.
  void Set(uint32_t row, TraceField field, uint64_t value);
  uint32_t Count() const { return count_.load(std::memory_order_seq_cst); }
  uint32_t Overflow() const { return overflow_.load(std::memory_order_relaxed); }
  // Rows begun so far, each field little-endian, in field order.
  std::vector<uint8_t> CopyRows() const;

 private:
  using Row = std::array<std::atomic<uint64_t>, kTraceFieldCount>;
  std::unique_ptr<Row[]> rows_;
  std::atomic<uint32_t> count_{0};
  std::atomic<uint32_t> overflow_{0};
};

}  // namespace OutputView
