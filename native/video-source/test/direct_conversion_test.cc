// The direct path's conversion through its own submit and completion: each
// pixel of the slot is the BT.709 limited-range picture sampled linearly,
// clamped to the edge, at the pixel's centre (turned by the rotation), as
// computed here in double precision, within one step of 8 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "nv12_buffer.h"
#include "video_player.h"

namespace qrb::video_source {
namespace {

struct Picture {
  int width, height;
  std::vector<uint8_t> luma, chroma;  // tight rows; chroma Cb Cr pairs at half size
};

Picture Noise(int width, int height) {
  Picture pic{width, height, std::vector<uint8_t>(size_t(width) * height), std::vector<uint8_t>(size_t(width) * height / 2)};
  uint32_t state = 12345;
  auto next = [&] { return static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24); };
  for (uint8_t& v : pic.luma) v = next();
  for (uint8_t& v : pic.chroma) v = next();
  return pic;
}

// Channel `c` of a `channels`-channel plane of w x h, sampled at normalised (u, v).
double Sample(const std::vector<uint8_t>& plane, int w, int h, int channels, int c, double u, double v) {
  const double x = std::clamp(u * w - 0.5, 0.0, w - 1.0), y = std::clamp(v * h - 0.5, 0.0, h - 1.0);
  const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  auto at = [&](int px, int py) { return double(plane[(size_t(py) * w + px) * channels + c]); };
  const double top = at(x0, y0) + (x - x0) * (at(x1, y0) - at(x0, y0));
  const double bottom = at(x0, y1) + (x - x0) * (at(x1, y1) - at(x0, y1));
  return top + (y - y0) * (bottom - top);
}

// The expected B, G, R of target pixel (px, py).
std::array<int, 3> Expected(const Picture& pic, int tw, int th, int px, int py, uint32_t rotation) {
  double u = (px + 0.5) / tw, v = (py + 0.5) / th;
  if (rotation == 90) std::tie(u, v) = std::pair(v, 1 - u);
  if (rotation == 180) std::tie(u, v) = std::pair(1 - u, 1 - v);
  if (rotation == 270) std::tie(u, v) = std::pair(1 - v, u);
  const double y = (Sample(pic.luma, pic.width, pic.height, 1, 0, u, v) - 16) / 219;
  const double cb = (Sample(pic.chroma, pic.width / 2, pic.height / 2, 2, 0, u, v) - 128) / 224;
  const double cr = (Sample(pic.chroma, pic.width / 2, pic.height / 2, 2, 1, u, v) - 128) / 224;
  auto unorm = [](double f) { return int(std::lround(std::clamp(f, 0.0, 1.0) * 255)); };
  return {unorm(y + 1.8556 * cb), unorm(y - 0.187324 * cb - 0.468124 * cr), unorm(y + 1.5748 * cr)};
}

TEST(DirectConversion, EachPixelIsThePictureSampledAtItsCentre) {
  struct Case {
    const char* what;
    int sourceWidth, sourceHeight, targetWidth, targetHeight;
    uint32_t rotation;
  } cases[] = {
      {"the same size", 64, 32, 64, 32, 0},
      {"scaled down", 64, 32, 40, 24, 0},
      {"scaled up", 64, 32, 100, 50, 0},
      {"halved", 64, 32, 32, 16, 0},
      {"a quarter turn", 64, 32, 32, 64, 90},
      {"a half turn", 64, 32, 64, 32, 180},
      {"three quarters", 64, 32, 32, 64, 270},
      // Rows longer than the conversion's blocks of pixels.
      {"the same size, long rows", 1030, 6, 1030, 6, 0},
      {"halved, long rows", 1540, 8, 770, 4, 0},
      {"scaled down, long rows", 1540, 8, 1010, 6, 0},
      {"a quarter turn, scaled", 64, 32, 20, 50, 90},
      {"three quarters, long rows", 8, 1030, 1030, 8, 270},
      // A target of more than 4 MB, which is stored around the caches.
      {"the same size, a large target", 1100, 1000, 1100, 1000, 0},
  };
  for (const Case& c : cases) {
    const Picture pic = Noise(c.sourceWidth, c.sourceHeight);
    Player p;
    SetUpDirectPath(p);
    ASSERT_TRUE(p.directPipeline);
    p.allocatedWidth = c.targetWidth;
    p.allocatedHeight = c.targetHeight;
    Slot& slot = p.slots[0];
    slot.surface = qrb::frames::CreateBGRASurface(c.targetWidth, c.targetHeight);
    ASSERT_TRUE(p.provider->BeginWriteSurface(slot.surface));
    CVPixelBufferRef buffer = MakeNv12Buffer(pic.width, pic.height, pic.luma.data(), pic.chroma.data());
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(SubmitDirectFrame(p, slot, {.buffer = buffer, .pts = 0, .rotate = int32_t(c.rotation), .handled = 1}, 1,
                                  true))
        << c.what;
    {
      std::unique_lock<std::mutex> hold(p.completionLock);
      p.completionCond.wait(hold, [&] { return p.pendingDirect == 0; });
    }
    EXPECT_EQ(p.directFrames.load(), 1u) << c.what;
    const auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(slot.surface));
    const size_t stride = IOSurfaceGetBytesPerRow(slot.surface);
    int worst = 0;
    for (int y = 0; y < c.targetHeight; ++y)
      for (int x = 0; x < c.targetWidth; ++x) {
        const uint8_t* px = base + y * stride + x * 4;
        const std::array<int, 3> want = Expected(pic, c.targetWidth, c.targetHeight, x, y, c.rotation);
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(px[k] - want[k]));
        EXPECT_EQ(px[3], 255);
      }
    EXPECT_LE(worst, 1) << c.what;
    p.provider->Clear();
    ReleaseSlots(p, p.slots);
    if (p.textureCache) CFRelease(p.textureCache);
    TearDownDirectPath(p);
  }
}

}  // namespace
}  // namespace qrb::video_source
