// The in-process hand-off point for GPU frames between the video plug-ins of
// one process. A producer makes its IOSurfaces current here; readers on any
// thread take holds on the current frame or a recent one and give them back.
// Reader counts keep ring writers off surfaces still being read, and a short
// history of completed frames lets readers take frames one by one in order.
//
// Every plug-in compiles this same source, and a state made by one plug-in is
// used by the code of the others, so the layout below must not depend on any
// per-plug-in setting. The shared reference's control block, and so the
// destructor, belong to the plug-in that made the state.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <IOSurface/IOSurface.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frame_provider/frame_read_budget.h"

// 'BGRA', the format every ring of the system fills its surfaces in.
inline constexpr uint32_t kOstrelPixelFormatBGRA = 0x42475241;
// History depths passed by publishes: every provider but the compositor's
// committed frames keeps 3.
inline constexpr unsigned kOstrelHistoryDepth = 3;
inline constexpr unsigned kOstrelCommittedHistoryDepth = 5;

class OstrelFrameProviderState {
 public:
  OstrelFrameProviderState();
  ~OstrelFrameProviderState();
  OstrelFrameProviderState(const OstrelFrameProviderState&) = delete;
  OstrelFrameProviderState& operator=(const OstrelFrameProviderState&) = delete;

  // One allocation for the state and its shared count.
  static std::shared_ptr<OstrelFrameProviderState> Make() { return std::make_shared<OstrelFrameProviderState>(); }

  // Bounds the readers of this provider (and of every provider sharing the
  // budget); null means reads are unlimited. The owner sets it before the
  // provider's handle is given out.
  void SetReadBudget(std::shared_ptr<OstrelFrameReadBudget> budget);
  std::shared_ptr<OstrelFrameReadBudget> ReadBudget();

  // Lock-free read-outs of the current frame (acquire loads). Each value is
  // no older than the frame whose generation was loaded before it; no set of
  // them is a consistent snapshot.
  bool Live() const { return live.load(std::memory_order_acquire); }
  uint32_t SurfaceId() const { return surfaceId.load(std::memory_order_acquire); }
  uint32_t Width() const { return width.load(std::memory_order_acquire); }
  uint32_t Height() const { return height.load(std::memory_order_acquire); }
  uint32_t PixelFormat() const { return pixelFormat.load(std::memory_order_acquire); }
  bool TopDown() const { return topDown.load(std::memory_order_acquire); }
  uint64_t Generation() const { return generation.load(std::memory_order_acquire); }

  // Single-buffer publish: `surface` becomes the current frame and the whole
  // history. `backing` (may be null) is retained until the surface is
  // neither current nor read.
  void Publish(IOSurfaceRef surface, uint32_t width, uint32_t height, uint32_t pixelFormat, uint64_t generation,
               CFTypeRef backing, bool topDown);
  // Ends the source's frames; outstanding holds stay valid, generation stays.
  void Clear();

  // Reader holds. Each non-null result carries one retain and one reader hold
  // that the caller gives back with exactly one ReleaseSurface; out pointers
  // may be null.
  IOSurfaceRef AcquireSurface(uint64_t* outGeneration, uint32_t* outWidth, uint32_t* outHeight);
  IOSurfaceRef AcquireLatestSurface(uint64_t* outGeneration, uint32_t* outWidth, uint32_t* outHeight, bool useBudget,
                                    bool* outBudgetRefused);
  IOSurfaceRef AcquireNextSurfaceAfter(uint64_t afterGeneration, uint64_t* outGeneration, uint32_t* outWidth,
                                       uint32_t* outHeight);
  // The completed frame of exactly `frameGeneration` from the history (the
  // first entry, oldest first, of that generation), with the read budget;
  // null when it has left the history, is being rewritten or the budget
  // refuses it. Records no trace event. Given back with ReleaseSurface(true).
  IOSurfaceRef AcquireCompletedFrame(uint64_t frameGeneration, uint32_t* outWidth, uint32_t* outHeight);
  // A hold on a surface the caller already holds a retain of and shows
  // elsewhere (current or not), outside the read budget and without a trace
  // record; false while a writer has the surface claimed. Takes one retain
  // of its own. Given back with ReleaseSurface(false).
  bool HoldSurfaceUnlessWriting(IOSurfaceRef surface);
  // `releaseBudget` must match whether the hold took a budget hold.
  void ReleaseSurface(IOSurfaceRef surface, bool releaseBudget);
  bool HasReaders(IOSurfaceRef surface);
  // True when the state is not live or its generation differs from
  // `afterGeneration`; false when the timeout passed with nothing new.
  bool WaitForGenerationAfter(uint64_t afterGeneration, uint64_t timeoutNs);

  // Ring writes. A claimed surface is never handed to readers; a surface
  // with readers is never claimed. Every successful claim ends in exactly one
  // PublishCompletedWrite or EndWriteSurface.
  bool BeginWriteSurface(IOSurfaceRef surface);
  void PublishCompletedWrite(IOSurfaceRef surface, uint32_t width, uint32_t height, uint32_t pixelFormat,
                             uint64_t generation, bool topDown, unsigned depth);
  void EndWriteSurface(IOSurfaceRef surface);
  // Removes a historical frame whose surface must be given back; false while
  // the surface is current or read.
  bool RetireHistoricalSurface(IOSurfaceRef surface);

  // Read-outs for diagnostics: outstanding holds of one surface ID, and the
  // generations in the history, oldest first.
  uint32_t ReaderCount(uint32_t surfaceId);
  std::vector<uint64_t> HistoryGenerations();

 private:
  struct CompletedFrame {
    IOSurfaceRef surface;  // one retain owned by the entry
    uint64_t generation;
    uint32_t width;
    uint32_t height;
  };

  // Called with `mutex` held.
  void PushCompletedFrameLocked(IOSurfaceRef surface, uint64_t generation, uint32_t width, uint32_t height,
                                unsigned depth);
  void RemoveCompletedSurfaceLocked(uint32_t surfaceId);
  void ClearCompletedHistoryLocked();
  void CleanupRetiredBackingsLocked();
  void MakeCurrentLocked(uint32_t id, uint32_t width, uint32_t height, uint32_t pixelFormat,
                         uint64_t generation, bool topDown);
  void CountReaderLocked(IOSurfaceRef surface, uint32_t id, bool trace);
  bool AskBudgetLocked(uint32_t id);

  // The fields, in this order, are the layout every plug-in shares.
  std::mutex mutex;
  std::condition_variable changed;
  IOSurfaceRef latestSurface = nullptr;
  std::atomic<bool> live{true};
  std::atomic<uint32_t> surfaceId{0};
  std::atomic<uint32_t> width{0};
  std::atomic<uint32_t> height{0};
  std::atomic<uint32_t> pixelFormat{0};
  std::atomic<bool> topDown{false};
  std::atomic<uint64_t> generation{0};
  std::unordered_map<uint32_t, uint32_t> readerCounts;
  std::unordered_set<uint32_t> writingSurfaces;
  std::unordered_map<uint32_t, CFTypeRef> retainedBackings;
  std::deque<CompletedFrame> completedFrames;
  std::shared_ptr<OstrelFrameReadBudget> readBudget;
};
