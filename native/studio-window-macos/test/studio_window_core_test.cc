// Units of the studio window's core: duration rule, frame texts, and the
// window state's lifetime through the object association.
#include <AppKit/NSPanel.hpp>
#include <Foundation/NSGeometry.hpp>
#include <gtest/gtest.h>
#include <sim/window_server.h>

#include <cmath>

#include "studio_transition.h"
#include "studio_window_state.h"

namespace {

using studio_window::TransitionSeconds;

TEST(StudioTransition, DurationIsClampedAndNotANumberCountsAsZero) {
  const std::pair<double, double> cases[] = {
      {0, 0}, {-20, 0}, {250, 0.25}, {1000, 1}, {5000, 1}, {NAN, 0}, {INFINITY, 1}, {-INFINITY, 0},
  };
  for (auto [ms, seconds] : cases) EXPECT_EQ(TransitionSeconds(ms), seconds) << ms;
}

TEST(StudioWindowState, FrameTextsAreThoseOfNSStringFromRect) {
  EXPECT_EQ(NS::StringFromRect(CGRectMake(0, 0, 1440, 900)), "{{0, 0}, {1440, 900}}");
  EXPECT_EQ(NS::StringFromRect(CGRectMake(-12.5, 0.25, 100.75, 3)), "{{-12.5, 0.25}, {100.75, 3}}");
  EXPECT_EQ(NS::StringFromRect(CGRectMake(-0.0, 0, 0, 0)), "{{0, 0}, {0, 0}}");
}

// Frees the window's state (and the panel it holds) with the window.
TEST(StudioWindowState, LivesAndDiesWithItsWindow) {
  qrb::sim::window_server::Reset();
  NS::Window* window = NS::Window::create(CGRectMake(0, 0, 200, 100), "Studio");
  studio_window::QRBStudioWindowState* state = studio_window::State(window);
  EXPECT_EQ(studio_window::State(window), state) << "one state per window";
  state->retain();
  NS::Panel* panel = NS::Panel::create(CGRectMake(0, 0, 10, 10), NS::WindowStyleMaskNonactivatingPanel,
                                       NS::BackingStoreBuffered, false);
  state->setAnimationWindow(panel);
  panel->close();
  const auto panelRefs = panel->retainCount();
  window->close();
  window->release();  // the last reference: the window and its association go
  EXPECT_EQ(state->retainCount(), 1u);
  EXPECT_EQ(panel->retainCount(), panelRefs);
  panel->retain();
  state->release();  // the state lets its panel go
  EXPECT_EQ(panel->retainCount(), panelRefs);
  panel->release();
  panel->release();
}

}  // namespace
