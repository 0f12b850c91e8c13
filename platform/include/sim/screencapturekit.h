// Test controls of the simulated ScreenCaptureKit: refused permission and
// failing steps, held completions (so a caller can act while a step is in
// flight), streams that stop by themselves, frame statuses, what a source
// shows, and read-outs of the streams.
#pragma once
#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::screencapturekit {

// The next shareable-content request fails with this code and text
// (for a refused screen-recording permission: -3801).
void FailNextContentLookup(long code, const std::string& description);
// The next addStreamOutput fails; with `withError` false it gives no error.
void FailNextAddOutput(bool withError);
// The next startCapture / updateConfiguration fails with -3802 / -3805.
void FailNextStart();
void FailNextUpdate();

enum class Step { kContent, kStart, kStop, kUpdate, kScreenshot };
// While held, completions of that step wait; ReleaseHeld runs the waiting
// ones (in order, on the layer's threads) and stops holding.
void Hold(Step step);
void ReleaseHeld(Step step);
size_t HeldCount(Step step);

// The stream (by creation index, counted from 1) stops by itself; its
// delegate hears of it with an error of `code`, or without one.
bool StopStream(unsigned stream, std::optional<long> code, const std::string& description);
// Statuses given to the next frames, in order; -1 gives a frame without
// attachments. Frames after the list are complete.
void QueueFrameStatuses(const std::vector<long>& statuses);
// The colour (B, G, R, A bytes) a window or display source is filled with.
void SetSourceColor(uint32_t sourceId, const uint8_t bgra[4]);

struct StreamInfo {
  unsigned index;
  bool running;
  uint32_t windowId, displayId;
  CGRect sourceRect;
  size_t width, height;
  int64_t intervalValue;
  int32_t intervalTimescale;
  long queueDepth;
  uint32_t pixelFormat;
  bool showsCursor, capturesAudio;
  long sampleRate, channelCount;
  uint64_t updates;          // updateConfiguration calls
  uint64_t frames;           // samples delivered
  uint64_t poolExhausted;    // ticks skipped: every pool buffer still held
  std::vector<uint32_t> poolSurfaces;  // IOSurface ids of the pool
};
// Every stream made and not yet freed, by index.
std::vector<StreamInfo> Streams();
// What a window of the window list shows in screenshots: BGRA pixels, top
// row first, scaled to the size a screenshot asks for. A window without
// content shows its source colour.
void SetWindowContent(uint32_t windowId, uint32_t width, uint32_t height, std::vector<uint8_t> bgra);
// The next screenshot fails with this code and text.
void FailNextScreenshot(long code, const std::string& description);
// Screenshots taken so far (completed or not).
unsigned ScreenshotCount();

// Forgets failures, holds (running held completions), statuses, colours and
// window contents.
void Reset();

}  // namespace qrb::sim::screencapturekit
