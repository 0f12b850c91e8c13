// Surface views: the presenting layer's placement, presenter preparation and
// its failures, and the display a window is on.
#include <sim/metal.h>
#include <sim/window_server.h>

#include <gtest/gtest.h>

#include <cmath>

#include "output_view.h"
#include "surface_views.h"

namespace {

using namespace OutputView;
namespace ws = qrb::sim::window_server;

TEST(PresentationPlacement, FitsScalesOffsetsAndRotates) {
  struct Case {
    PresentationGeometry g;
    double W, H;
    double w, h, x, y;
  };
  const Case cases[] = {
      {{.fit = 0}, 1000, 500, 888.888889, 500, 500, 250},               // contain, 16/9
      {{.fit = 1}, 1000, 500, 1000, 562.5, 500, 250},                   // cover
      {{.fit = 2}, 1000, 500, 1000, 500, 500, 250},                     // stretch
      {{.fit = 1, .sceneAspect = -3}, 100, 100, 100, 1e6, 50, 50},      // negative aspect: 0.0001
      {{.fit = 2, .scale = 0}, 200, 100, 2, 1, 100, 50},                // scale 0: 1 percent
      {{.fit = 2, .offsetX = 50, .offsetY = 50}, 200, 100, 200, 100, 200, 0},  // right edge, bottom edge
      {{.fit = 2}, 0, 0, 1, 1, 0.5, 0.5},                               // a zero-size view: 1 x 1
      {{.fit = 2, .stretchX = 50, .stretchY = 200}, 100, 100, 50, 200, 50, 50},
  };
  for (const Case& c : cases) {
    const PresentationPlacement p = PlacePresentation(c.g, c.W, c.H);
    EXPECT_NEAR(p.size.width, c.w, 1e-3);
    EXPECT_NEAR(p.size.height, c.h, 1e-3);
    EXPECT_NEAR(p.position.x, c.x, 1e-9);
    EXPECT_NEAR(p.position.y, c.y, 1e-9);
  }
  EXPECT_NEAR(PlacePresentation({.rotation = 90}, 10, 10).rotation, -M_PI / 2, 1e-12) << "clockwise on screen";
}

TEST(SurfacePresenter, PreparesEitherTransportAndReportsMissingMetal) {
  std::string error;
  EXPECT_FALSE(EnsureIOSurfacePresenter(nullptr, &error, false));
  EXPECT_EQ(error, "IOSurface presenter view is unavailable");

  OstrelIOSurfaceView* view = OstrelIOSurfaceView::create(CGRectMake(0, 0, 1000, 500));
  sim::metal::SetDeviceAvailable(false);
  EXPECT_FALSE(EnsureIOSurfacePresenter(view, &error, false));
  EXPECT_EQ(error, "Metal device is unavailable");
  sim::metal::ResetFaults();

  ASSERT_TRUE(EnsureIOSurfacePresenter(view, &error, false));
  CA::MetalLayer* metal = view->metalLayer();
  ASSERT_NE(metal, nullptr);
  EXPECT_FALSE(metal->framebufferOnly());
  EXPECT_EQ(metal->maximumDrawableCount(), 3u);
  EXPECT_TRUE(view->layer()->masksToBounds());
  EXPECT_NEAR(metal->bounds().size.width, 888.888889, 1e-3) << "placed by contain at 16/9";
  ASSERT_TRUE(EnsureIOSurfacePresenter(view, &error, false));
  EXPECT_EQ(view->metalLayer(), metal) << "one Metal layer per view";

  ASSERT_TRUE(EnsureIOSurfacePresenter(view, &error, true));
  CA::Layer* surfaceLayer = view->surfaceLayer();
  ASSERT_TRUE(EnsureIOSurfacePresenter(view, &error, true));
  EXPECT_NE(view->surfaceLayer(), surfaceLayer) << "every call makes a new surface layer";
  view->geometry.fit = 2;
  view->setFrame(CGRectMake(0, 0, 300, 200));
  EXPECT_EQ(view->surfaceLayer()->bounds().size.width, 300) << "layout applies the geometry";
  EXPECT_EQ(view->hitTest(CGPoint{10, 10}), nullptr) << "clicks pass through";
  view->release();
}

TEST(DisplayForWindow, IsTheWindowScreensDisplayOrTheMainDisplay) {
  ws::Reset();
  ws::DisplaySpec builtin;
  builtin.builtin = true;
  const auto main = ws::AddDisplay(builtin);
  const auto external = ws::AddDisplay({});
  NS::Window* onExternal = ws::CreateWindow(CGRectMake(1950, 100, 300, 200), "Output");
  NS::Window* offScreen = ws::CreateWindow(CGRectMake(-9000, -9000, 300, 200), "Lost");
  EXPECT_EQ(OutputViewCore::DisplayForWindow(onExternal), external);
  EXPECT_EQ(OutputViewCore::DisplayForWindow(offScreen), main);
  EXPECT_EQ(OutputViewCore::DisplayForWindow(nullptr), main);
  ws::Reset();
}

}  // namespace
