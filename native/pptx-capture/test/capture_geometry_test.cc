// The capture geometry, the late-frame rule and source id parsing as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture_geometry.h"

namespace pptx_capture {
namespace {

struct GeometryCase {
  double w0, h0, crop, aspect;
  double x, y, w, h;
  int64_t outW, outH;
};

TEST(CaptureGeometry, WindowWithCropAndAspect) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const GeometryCase cases[] = {
      // The whole window.
      {1920, 1080, 0, 0, 0, 0, 1920, 1080, 1920, 1080},
      // 40 points cropped, 4:3 slide: narrowed and centred.
      {1920, 1080, 40, 4.0 / 3, 266.6667, 40, 1386.6667, 1040, 1387, 1040},
      // A 16:9 slide below a 28-point band: still wider than the slide.
      {1920, 1080, 28, 16.0 / 9, (1920 - 1052 * 16.0 / 9) / 2, 28, 1052 * 16.0 / 9, 1052, 1870, 1052},
      // Taller content than the slide: lowered, centred vertically.
      {1000, 1000, 0, 2, 0, 250, 1000, 500, 1000, 500},
      // Aspect outside 0.1..10 or not finite counts as none.
      {1920, 1080, 0, 20, 0, 0, 1920, 1080, 1920, 1080},
      {1920, 1080, 0, 0.05, 0, 0, 1920, 1080, 1920, 1080},
      {1920, 1080, 0, nan, 0, 0, 1920, 1080, 1920, 1080},
      // A negative crop is none; a crop beyond the content leaves one row.
      {1920, 1080, -10, 0, 0, 0, 1920, 1080, 1920, 1080},
      {1920, 1080, 5000, 0, 0, 1079, 1920, 1, 1920 * 180, 180},
      // Small content is scaled up to at least 320 x 180.
      {160, 90, 0, 0, 0, 0, 160, 90, 320, 180},
      {100, 300, 0, 0, 0, 0, 100, 300, 320, 960},
      // Empty content counts as 1 x 1.
      {0, 0, 0, 0, 0, 0, 1, 1, 320, 320},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w0 << "x" << c.h0 << " crop " << c.crop << " aspect " << c.aspect);
    const CaptureGeometry g = ComputeCaptureGeometry(c.w0, c.h0, c.crop, c.aspect);
    EXPECT_NEAR(g.x, c.x, 1e-3);
    EXPECT_NEAR(g.y, c.y, 1e-3);
    EXPECT_NEAR(g.width, c.w, 1e-3);
    EXPECT_NEAR(g.height, c.h, 1e-3);
    EXPECT_EQ(g.outputWidth, c.outW);
    EXPECT_EQ(g.outputHeight, c.outH);
  }
}

TEST(LateFrames, OneAndAHalfIntervalsOfTheTarget) {
  struct Case {
    int64_t gapNs;
    int32_t fps;
    bool late;
  } const cases[] = {
      {50'000'000, 30, true},    // limit 49 999 999 ns
      {49'999'999, 30, false},
      {49'900'000, 30, false},
      {1'500'000'001, 1, true},  // 1 fps and below: one second
      {1'500'000'000, 1, false},
      {1'500'000'001, 0, true},
      {1'500'000'001, -5, true},
      {25'000'001, 60, true},    // e = 16 666 666, limit 24 999 999
      {24'999'999, 60, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLateFrame(c.gapNs, c.fps), c.late) << c.gapNs << " ns at " << c.fps;
}

TEST(SourceIds, WindowAndDisplayForms) {
  struct Case {
    const char* id;
    uint32_t window, display;
  } const cases[] = {
      {"window:42", 42, 0},       {"display:7", 0, 7},          {"window: 42", 42, 0},
      {"window:42xyz", 42, 0},    {"window:0", 0, 0},           {"window:", 0, 0},
      {"screen:3", 0, 0},         {"", 0, 0},                   {"window:4294967297", 1, 0},
      {"display:4294967296", 0, 0},
  };
  for (const Case& c : cases) {
    const ParsedSourceId p = ParseSourceId(c.id);
    EXPECT_EQ(p.windowId, c.window) << c.id;
    EXPECT_EQ(p.displayId, c.display) << c.id;
  }
}

TEST(FrameRates, ClampedToOneToSixty) {
  EXPECT_EQ(ClampFps(0), 1);
  EXPECT_EQ(ClampFps(-3), 1);
  EXPECT_EQ(ClampFps(61), 60);
  EXPECT_EQ(ClampFps(30), 30);
}

}  // namespace
}  // namespace pptx_capture
