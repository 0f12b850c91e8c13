// The standard window actions the responder chain gives to the key window,
// and the key window itself.
#include <AppKit/AppKit.hpp>
#include <sim/appkit.h>
#include <sim/window_server.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace ws = qrb::sim::window_server;

class WindowActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ws::Reset();
    qrb::sim::appkit::Reset();
    ws::AddDisplay(ws::DisplaySpec{});
  }
  void TearDown() override {
    ws::Reset();
    qrb::sim::appkit::Reset();
  }
  static bool listed(NS::Window* w) {
    const std::vector<NS::Window*> all = NS::Window::windows();
    return std::find(all.begin(), all.end(), w) != all.end();
  }
};

// Answers the close question as set and counts the questions.
struct CloseDelegate : NS::WindowDelegate {
  bool allow = false;
  int asked = 0;
  bool windowShouldClose() override {
    asked++;
    return allow;
  }
};

TEST_F(WindowActions, KeyWindowFollowsMakeKeyAndClose) {
  EXPECT_EQ(NS::Window::keyWindow(), nullptr);
  NS::Window* a = NS::Window::create(CGRect{{0, 0}, {300, 200}}, "a");
  NS::Window* b = NS::Window::create(CGRect{{50, 50}, {300, 200}}, "b");
  a->makeKeyWindow();
  EXPECT_EQ(NS::Window::keyWindow(), a);
  b->makeKeyWindow();
  EXPECT_EQ(NS::Window::keyWindow(), b);
  b->close();
  EXPECT_EQ(NS::Window::keyWindow(), nullptr);
  a->close();
  a->release();
  b->release();
}

TEST_F(WindowActions, MiniaturizeZoomAndUnknownActions) {
  NS::Window* w = NS::Window::create(CGRect{{100, 100}, {300, 200}}, "w");
  EXPECT_FALSE(w->tryToPerform("copy:"));
  EXPECT_FALSE(w->tryToPerform(""));
  EXPECT_FALSE(w->isMiniaturized() || w->isZoomed());
  EXPECT_TRUE(w->tryToPerform("performZoom:"));
  EXPECT_TRUE(w->isZoomed());
  EXPECT_EQ(w->frame().size.width, NS::Screen::mainScreen()->visibleFrame().size.width);
  EXPECT_TRUE(w->tryToPerform("performZoom:"));
  EXPECT_FALSE(w->isZoomed());
  EXPECT_EQ(w->frame().size.width, 300);
  EXPECT_TRUE(w->tryToPerform("performMiniaturize:"));
  EXPECT_TRUE(w->isMiniaturized());
  w->close();
  w->release();
}

TEST_F(WindowActions, CloseAsksTheDelegate) {
  NS::Window* w = NS::Window::create(CGRect{{100, 100}, {300, 200}}, "w");
  CloseDelegate delegate;
  w->setDelegate(&delegate);
  EXPECT_TRUE(w->tryToPerform("performClose:"));
  EXPECT_EQ(delegate.asked, 1);
  EXPECT_TRUE(listed(w));
  delegate.allow = true;
  EXPECT_TRUE(w->tryToPerform("performClose:"));
  EXPECT_EQ(delegate.asked, 2);
  EXPECT_FALSE(listed(w));
  w->release();
}

}  // namespace
