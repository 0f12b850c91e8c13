// What the system does to the application object: files opened at launch
// and later reaching the delegate, exit blocks, and the settings the
// application leaves with the system (user defaults, window tabbing).
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSWindow.hpp>
#include <Foundation/NSUserDefaults.hpp>
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>
#include <os/atexit_b.h>
#include <sim/appkit.h>
#include <sim/process_exit.h>
#include <sim/user_defaults.h>

#include <string>
#include <vector>

namespace {

struct Recorder : NS::ApplicationDelegate {
  std::vector<std::string> seen;
  void applicationWillFinishLaunching() override { seen.push_back("launching"); }
  void openURLs(const std::vector<std::string>& urls) override {
    std::string batch;
    for (const std::string& u : urls) batch += (batch.empty() ? "" : " ") + u;
    seen.push_back(batch);
    if (urls.back() == "file:///later.mkv") NS::Application::sharedApplication()->stop();
  }
};

// Files given before the loop runs wait for the launch; later ones come
// through the main queue while it runs.
TEST(ApplicationSystem, OpenedFilesReachTheDelegateAtLaunchAndLater) {
  Recorder r;
  NS::Application* app = NS::Application::sharedApplication();
  app->setDelegate(&r);
  qrb::sim::appkit::OpenURLs({"file:///a.mkv", "file:///b.mkv"});
  qrb::sim::appkit::OpenURLs({"https://example.org/c.m3u8"});
  EXPECT_TRUE(r.seen.empty());
  dispatch_async(dispatch_get_main_queue(), [] { qrb::sim::appkit::OpenURLs({"file:///later.mkv"}); });
  app->run();
  app->setDelegate(nullptr);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"launching", "file:///a.mkv file:///b.mkv",
                                              "https://example.org/c.m3u8", "file:///later.mkv"}));
}

TEST(ApplicationSystem, ExitBlocksRunLastFirstAndOnce) {
  std::vector<int> ran;
  ASSERT_EQ(atexit_b([&] { ran.push_back(1); }), 0);
  ASSERT_EQ(atexit_b([&] { ran.push_back(2); }), 0);
  EXPECT_EQ(qrb::sim::process_exit::RunExitHandlers(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{2, 1}));
  EXPECT_EQ(qrb::sim::process_exit::RunExitHandlers(), 0u);
  EXPECT_EQ(ran.size(), 2u);
}

TEST(ApplicationSystem, DefaultsAndWindowTabbing) {
  qrb::sim::user_defaults::Reset();
  NS::UserDefaults* d = NS::UserDefaults::standardUserDefaults();
  d->setBool("NSDisabledDictationMenuItem", true);
  d->setBool("NSFullScreenMenuItemEverywhere", false);
  EXPECT_TRUE(d->boolForKey("NSDisabledDictationMenuItem"));
  EXPECT_FALSE(d->boolForKey("NSFullScreenMenuItemEverywhere"));
  EXPECT_EQ(d->stringForKey("NSFullScreenMenuItemEverywhere"), "0");
  qrb::sim::user_defaults::Reset();
  EXPECT_TRUE(NS::Window::allowsAutomaticWindowTabbing());
  NS::Window::setAllowsAutomaticWindowTabbing(false);
  EXPECT_FALSE(NS::Window::allowsAutomaticWindowTabbing());
  NS::Window::setAllowsAutomaticWindowTabbing(true);
}

}  // namespace
