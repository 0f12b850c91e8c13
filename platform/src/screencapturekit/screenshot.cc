// Screenshots of one window: the window's test content (or its source
// colour) scaled to the configured size, handed over as a CGImage on one of
// the layer's threads.
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "../coregraphics/cg_image_internal.h"
#include "sim_state.h"

namespace {

struct Content {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

struct Screenshots {
  std::mutex mutex;
  std::map<uint32_t, Content> contents;
  std::optional<qrb::sck::ContentFailure> failure;
  unsigned count = 0;
};

Screenshots& TheScreenshots() {
  static auto* s = new Screenshots;
  return *s;
}

// BGRA pixels of the content scaled to width x height (nearest pixel).
uint8_t* Render(uint32_t windowId, size_t width, size_t height) {
  auto* out = static_cast<uint8_t*>(std::malloc(width * height * 4));
  if (!out) return nullptr;
  Screenshots& s = TheScreenshots();
  std::lock_guard lock(s.mutex);
  auto it = s.contents.find(windowId);
  if (it == s.contents.end() || it->second.width == 0 || it->second.height == 0) {
    uint8_t color[4];
    qrb::sck::SourceColor(windowId, color);
    for (size_t i = 0; i < width * height; ++i) std::memcpy(out + 4 * i, color, 4);
    return out;
  }
  const Content& c = it->second;
  for (size_t y = 0; y < height; ++y) {
    const size_t sy = y * c.height / height;
    for (size_t x = 0; x < width; ++x) {
      const size_t sx = x * c.width / width;
      std::memcpy(out + 4 * (y * width + x), c.bgra.data() + 4 * (sy * c.width + sx), 4);
    }
  }
  return out;
}

}  // namespace

namespace SC {

void ScreenshotManager::captureImageWithFilter(ContentFilter* filter, StreamConfiguration* configuration,
                                               CompletionHandler handler) {
  std::optional<qrb::sck::ContentFailure> failure;
  {
    Screenshots& s = TheScreenshots();
    std::lock_guard lock(s.mutex);
    ++s.count;
    failure.swap(s.failure);
  }
  CGImageRef image = nullptr;
  if (!failure) {
    const size_t width = std::max<size_t>(1, configuration->width());
    const size_t height = std::max<size_t>(1, configuration->height());
    if (uint8_t* pixels = Render(filter->windowID(), width, height))
      image = qrb::cg::createImage({.width = width,
                                    .height = height,
                                    .bands = 4,
                                    .bytesPerSample = 1,
                                    .bytesPerRow = width * 4,
                                    .data = pixels,
                                    .freeData = std::free,
                                    .bgr = true});
    if (!image) failure = qrb::sck::ContentFailure{-3805, "The screenshot could not be made"};
  }
  qrb::sck::RunOrHold(qrb::sim::screencapturekit::Step::kScreenshot, [image, failure, handler = std::move(handler)] {
    NS::Error* error = failure ? qrb::sck::MakeError(failure->code, failure->description) : nullptr;
    handler(image, error);
    if (image) CGImageRelease(image);
    if (error) error->release();
  });
}

}  // namespace SC

namespace qrb::sck {

void ResetScreenshots() {
  std::lock_guard lock(TheScreenshots().mutex);
  TheScreenshots().contents.clear();
  TheScreenshots().failure.reset();
}

}  // namespace qrb::sck

namespace qrb::sim::screencapturekit {

void SetWindowContent(uint32_t windowId, uint32_t width, uint32_t height, std::vector<uint8_t> bgra) {
  if (bgra.size() < size_t(width) * height * 4) return;
  std::lock_guard lock(TheScreenshots().mutex);
  TheScreenshots().contents[windowId] = Content{width, height, std::move(bgra)};
}

void FailNextScreenshot(long code, const std::string& description) {
  std::lock_guard lock(TheScreenshots().mutex);
  TheScreenshots().failure = sck::ContentFailure{code, description};
}

unsigned ScreenshotCount() {
  std::lock_guard lock(TheScreenshots().mutex);
  return TheScreenshots().count;
}

}  // namespace qrb::sim::screencapturekit
