// The simulated window server: display list and configuration, views and
// windows, the layer model's animations, rendering and still-picture decoding.
#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <IOKit/IOKitLib.h>
#include <QuartzCore/QuartzCore.hpp>
#include <dispatch/main_queue_host.h>
#include <sim/private_functions.h>
#include <sim/window_server.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "peer_process.h"

namespace {

namespace ws = qrb::sim::window_server;
using namespace std::chrono_literals;

class WindowServer : public ::testing::Test {
 protected:
  void SetUp() override { ws::Reset(); }
  void TearDown() override { ws::Reset(); }

  static CGDirectDisplayID Builtin() {
    ws::DisplaySpec spec;
    spec.builtin = true;
    spec.width = 400;
    spec.height = 300;
    return ws::AddDisplay(spec);
  }
  static CGDirectDisplayID External(CGDirectDisplayID mirrorOf = 0) {
    ws::DisplaySpec spec;
    spec.width = 200;
    spec.height = 100;
    spec.mirrorOf = mirrorOf;
    spec.portId = 7;
    return ws::AddDisplay(spec);
  }
};

TEST_F(WindowServer, DisplayListFollowsHotPlugAndMirroring) {
  const auto builtin = Builtin();
  const auto external = External(builtin);
  uint32_t count = 0;
  ASSERT_EQ(CGGetOnlineDisplayList(0, nullptr, &count), kCGErrorSuccess);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(CGGetActiveDisplayList(0, nullptr, &count), kCGErrorSuccess);
  EXPECT_EQ(count, 1u) << "a mirror is online but not active";
  EXPECT_EQ(CGMainDisplayID(), builtin);
  EXPECT_TRUE(CGDisplayIsBuiltin(builtin));
  EXPECT_EQ(CGDisplayMirrorsDisplay(external), builtin);
  EXPECT_EQ(CGDisplayPrimaryDisplay(external), builtin);
  EXPECT_EQ(CGDisplayBounds(external).origin.x, 400) << "placed right of the built-in display";
  ASSERT_TRUE(ws::RemoveDisplay(builtin));
  EXPECT_EQ(CGDisplayMirrorsDisplay(external), 0u) << "a mirror of a detached display stands alone";
  EXPECT_FALSE(CGDisplayIsOnline(builtin));
  EXPECT_EQ(CGDisplayPixelsWide(builtin), 0u);
}

TEST_F(WindowServer, ExternalDisplayHasRegistryEntryFoundThroughPrivateFunction) {
  const auto external = External();
  void* framework = qrb_private_dlopen("/System/Library/Frameworks/CoreDisplay.framework/CoreDisplay", 0);
  ASSERT_NE(framework, nullptr);
  EXPECT_EQ(qrb_private_dlopen("/System/Library/Frameworks/Nothing.framework/Nothing", 0), nullptr);
  using InfoFn = CFDictionaryRef (*)(uint32_t);
  auto info = reinterpret_cast<InfoFn>(qrb_private_dlsym(framework, "CoreDisplay_DisplayCreateInfoDictionary"));
  ASSERT_NE(info, nullptr);
  CFDictionaryRef dict = info(external);
  ASSERT_NE(dict, nullptr);
  auto location = static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("IODisplayLocation")));
  ASSERT_NE(location, nullptr);
  char path[256];
  ASSERT_TRUE(CFStringGetCString(location, path, sizeof path, kCFStringEncodingUTF8));
  CFRelease(dict);
  EXPECT_EQ(path, ws::RegistryPath(external));

  io_registry_entry_t entry = IORegistryEntryFromPath(kIOMainPortDefault, path);
  ASSERT_NE(entry, IO_OBJECT_NULL);
  auto attributes = static_cast<CFDictionaryRef>(
      IORegistryEntryCreateCFProperty(entry, CFSTR("DisplayAttributes"), kCFAllocatorDefault, 0));
  ASSERT_NE(attributes, nullptr);
  int64_t port = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(attributes, CFSTR("PortID"))), kCFNumberSInt64Type,
                   &port);
  EXPECT_EQ(port, 7);
  CFRelease(attributes);
  EXPECT_EQ(IOObjectRelease(entry), 0);
  EXPECT_NE(IOObjectRelease(entry), 0) << "a reference is released once";

  qrb_sim_private_function_set_available("CoreDisplay_DisplayCreateInfoDictionary", false);
  EXPECT_EQ(qrb_private_dlsym(framework, "CoreDisplay_DisplayCreateInfoDictionary"), nullptr);
  qrb_sim_private_function_set_available("CoreDisplay_DisplayCreateInfoDictionary", true);
  ws::RemoveDisplay(external);
  EXPECT_EQ(IORegistryEntryFromPath(kIOMainPortDefault, path), IO_OBJECT_NULL) << "unplugging removes the entry";
}

TEST_F(WindowServer, ConfigurationAppliesOnlyOnCompletionAndEachStepCanFail) {
  const auto builtin = Builtin();
  const auto external = External(builtin);
  CGDisplayConfigRef config = nullptr;
  ASSERT_EQ(CGBeginDisplayConfiguration(&config), kCGErrorSuccess);
  ASSERT_EQ(CGConfigureDisplayMirrorOfDisplay(config, external, kCGNullDirectDisplay), kCGErrorSuccess);
  ASSERT_EQ(CGConfigureDisplayOrigin(config, external, 400, 0), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(external), builtin) << "nothing changes before completion";
  ASSERT_EQ(CGCompleteDisplayConfiguration(config, kCGConfigureForSession), kCGErrorSuccess);
  EXPECT_EQ(CGDisplayMirrorsDisplay(external), 0u);
  EXPECT_EQ(ws::Configurations().lastOption, kCGConfigureForSession);

  struct Case {
    ws::ConfigurationStep step;
    CGError error;
  };
  for (const Case c : {Case{ws::ConfigurationStep::kBegin, kCGErrorFailure},
                       Case{ws::ConfigurationStep::kMirror, kCGErrorIllegalArgument},
                       Case{ws::ConfigurationStep::kOrigin, kCGErrorRangeCheck},
                       Case{ws::ConfigurationStep::kComplete, kCGErrorCannotComplete}}) {
    ws::SetMirror(external, builtin);
    ws::FailNextConfigurationStep(c.step, c.error);
    CGError got = CGBeginDisplayConfiguration(&config);
    if (got == kCGErrorSuccess) got = CGConfigureDisplayMirrorOfDisplay(config, external, kCGNullDirectDisplay);
    if (got == kCGErrorSuccess) got = CGConfigureDisplayOrigin(config, external, 400, 0);
    if (got == kCGErrorSuccess) {
      got = CGCompleteDisplayConfiguration(config, kCGConfigureForSession);
    } else if (config) {
      CGCancelDisplayConfiguration(config);
    }
    EXPECT_EQ(got, c.error) << int(c.step);
    EXPECT_EQ(CGDisplayMirrorsDisplay(external), builtin) << "a failed configuration changes nothing";
    EXPECT_EQ(ws::Configurations().open, 0u);
  }
}

TEST_F(WindowServer, ViewsLeaveTheLiveTableAndWeakReferencesWhenDestroyed) {
  NS::View* parent = ws::CreateView(nullptr, CGRectMake(0, 0, 100, 100), {});
  NS::View* child = NS::View::create(CGRectMake(0, 0, 10, 10));
  NS::View* other = NS::View::create(CGRectMake(0, 0, 10, 10));
  parent->addSubview(child);
  parent->addSubview(other, NS::WindowBelow, child);
  ASSERT_EQ(parent->subviews().size(), 2u);
  EXPECT_EQ(parent->subviews()[0], other);
  NS::WeakView weak(child);
  const void* address = child;
  child->release();
  other->release();
  EXPECT_EQ(NS::View::fromHandle(address), child) << "the superview keeps it";
  child->removeFromSuperview();
  EXPECT_EQ(weak.get(), nullptr);
  EXPECT_EQ(NS::View::fromHandle(address), nullptr);
  int notAView = 0;
  EXPECT_EQ(NS::View::fromHandle(&notAView), nullptr);
  ws::DestroyView(parent);
}

TEST_F(WindowServer, GeometryConvertsThroughFlippedViewsAndFollowsAutoresizing) {
  ws::ViewOptions flipped;
  flipped.flipped = true;
  NS::View* root = ws::CreateView(nullptr, CGRectMake(0, 0, 800, 600), {});
  NS::View* top = ws::CreateView(root, CGRectMake(100, 100, 400, 300), flipped);
  NS::View* inner = ws::CreateView(top, CGRectMake(10, 20, 50, 40), {});
  inner->setAutoresizingMask(NS::ViewWidthSizable | NS::ViewHeightSizable);
  const CGRect w = inner->convertRectToView(inner->bounds(), nullptr);
  EXPECT_EQ(w.origin.x, 110);
  EXPECT_EQ(w.origin.y, 100 + 300 - 20 - 40) << "a flipped parent measures y from its top";
  top->setFrame(CGRectMake(100, 100, 500, 350));
  EXPECT_EQ(inner->frame().size.width, 150);
  EXPECT_EQ(inner->frame().size.height, 90);
  ws::DestroyView(root);
}

TEST_F(WindowServer, WindowsChangeScreenWhenTheirDisplayGoes) {
  const auto builtin = Builtin();
  const auto external = External();
  NS::Window* window = ws::CreateWindow(CGRectMake(420, 250, 100, 40), "Output");
  ASSERT_NE(window->screen(), nullptr);
  EXPECT_EQ(window->screen()->displayID(), external);
  int changes = 0;
  NS::Object* token = NS::NotificationCenter::defaultCenter()->addObserver(
      NS::WindowDidChangeScreenNotification, window, nullptr, [&](const NS::Notification&) { ++changes; });
  ws::RemoveDisplay(external);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(window->screen(), nullptr) << "off every screen";
  EXPECT_EQ(window->backingScaleFactor(), NS::Screen::mainScreen()->backingScaleFactor());
  EXPECT_EQ(NS::Screen::mainScreen()->screenNumber().value(), builtin);
  NS::NotificationCenter::defaultCenter()->removeObserver(token);
}

TEST_F(WindowServer, RenderShowsLayersWithEvenOddShapeMasks) {
  const auto display = Builtin();
  NS::Window* window = ws::CreateWindow(CGRectMake(0, 0, 400, 300), "Program");
  NS::View* surface = ws::CreateView(window->contentView(), CGRectMake(100, 100, 100, 100), {});
  CGColorRef red = CGColorCreateSRGB(1, 0, 0, 1);
  surface->layer()->setBackgroundColor(red);
  CGColorRelease(red);
  CGMutablePathRef path = CGPathCreateMutable();
  CGPathAddRect(path, nullptr, CGRectMake(0, 0, 100, 100));
  CGPathAddRect(path, nullptr, CGRectMake(0, 0, 50, 50));
  CA::ShapeLayer* mask = CA::ShapeLayer::create();
  mask->setFrame(CGRectMake(0, 0, 100, 100));
  mask->setPath(path);
  mask->setFillRule(CA::kFillRuleEvenOdd);
  surface->layer()->setMask(mask);
  mask->release();
  CGPathRelease(path);

  const ws::Image image = ws::RenderDisplay(display);
  ASSERT_EQ(image.width, 400u);
  auto red_at = [&](int x, int yFromTop) { return image.bgra[(size_t(yFromTop) * image.width + x) * 4 + 2]; };
  // The surface covers y 100..200 from the bottom, so rows 100..200 from the top.
  EXPECT_EQ(red_at(175, 125), 255) << "outside the cut-out";
  EXPECT_EQ(red_at(125, 175), 0) << "the cut-out's lower left corner is masked away";
  EXPECT_EQ(red_at(50, 50), 0) << "outside the surface";
  surface->setHidden(true);
  EXPECT_EQ(ws::RenderDisplay(display).bgra[(125 * 400 + 175) * 4 + 2], 0);
}

TEST_F(WindowServer, AnimationsLeaveTheLayerAndTransactionsCompleteAfterTheirTime) {
  qrb::dispatch::MainQueueRunner runner;
  CA::Layer* layer = CA::Layer::create();
  bool completed = false;
  CA::Transaction::begin();
  CA::Transaction::setDisableActions(true);
  CA::Transaction::setCompletionBlock([&] { completed = true; });
  CA::BasicAnimation* fade = CA::BasicAnimation::animation("opacity");
  fade->setFromValue(0.0);
  fade->setToValue(1.0);
  fade->setDuration(0.05);
  layer->addAnimation(fade, "fade");
  fade->release();
  EXPECT_TRUE(CA::Transaction::disableActions());
  CA::Transaction::commit();
  ASSERT_EQ(layer->animationKeys().size(), 1u);
  EXPECT_EQ(static_cast<CA::BasicAnimation*>(layer->animationForKey("fade"))->toValue().number(), 1.0);
  EXPECT_FALSE(completed);
  ASSERT_TRUE(runner.RunUntil([&] { return completed && layer->animationKeys().empty(); }, 10s));
  layer->release();
}

// A file name of this process's own in the shared temporary directory, as
// the tests run in parallel processes.
std::string TempPath(const char* name) {
  return std::string(::testing::TempDir()) + std::to_string(getpid()) + "-" + name;
}

std::string MakePng(const char* filter, const char* name) {
  const std::string path = TempPath(name);
  const std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i '") + filter +
                          "' -frames:v 1 -pix_fmt rgba '" + path + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StillImage, FfmpegIsLoadedOnlyWhenAPictureIsDecoded) {
  // A program of the layer that decodes nothing must not pay for loading FFmpeg.
  ASSERT_FALSE(MakePng("color=c=red:s=6x4", "probe.png").empty());
  qrb::test::Peer probe("codec_loading_probe", {TempPath("probe.png")});
  EXPECT_EQ(probe.ReadLine(), "before 0");
  EXPECT_EQ(probe.ReadLine(), "after 1 6x4");
}

TEST(StillImage, AFirstDecodingOnceTheProcessExitsIsRefusedBeforeLibrariesAreTornDown) {
  // Loading FFmpeg while the loader runs the libraries' destructors would run
  // libgomp's constructor twice and abort. A block left running at exit is
  // refused the first load before any library is torn down, and the process
  // ends normally.
  ASSERT_FALSE(MakePng("color=c=red:s=6x4", "probe.png").empty());
  for (int run = 0; run < 3; ++run) {
    qrb::test::Peer probe("codec_loading_probe", {"--at-exit", TempPath("probe.png")});
    int status = 0;
    EXPECT_EQ(probe.Finish(&status), "at exit 0x0\n");
    EXPECT_EQ(status, 0);
  }
}

TEST(StillImage, DecodesPngToPremultipliedBgraAndRefusesGarbage) {
  const std::string png = MakePng("color=c=0x3060f0@0.5:s=6x4,format=rgba", "half_blue.png");
  ASSERT_FALSE(png.empty());
  NS::Image* image = NS::Image::createWithData(png.data(), png.size());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelsWide(), 6u);
  EXPECT_EQ(image->pixelsHigh(), 4u);
  EXPECT_EQ(image->size().width, 6);
  const uint8_t* p = image->bitmapData();
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_NEAR(p[0], 0xf0 * p[3] / 255, 1) << "blue, premultiplied";
  EXPECT_NEAR(p[2], 0x30 * p[3] / 255, 1) << "red, premultiplied";
  image->release();
  const std::string truncated = png.substr(0, png.size() / 2);
  EXPECT_EQ(NS::Image::createWithData(truncated.data(), truncated.size()), nullptr);
  EXPECT_EQ(NS::Image::createWithData("not a picture", 13), nullptr);
}

TEST(StillImage, PngSizeIsReadFromTheHeaderAlone) {
  const std::string png = MakePng("color=c=red:s=6x4", "size.png");
  ASSERT_FALSE(png.empty());
  CGSize size{};
  ASSERT_TRUE(NS::Image::sizeOfPng(png.data(), 24, &size)) << "the signature and IHDR are enough";
  EXPECT_EQ(size.width, 6);
  EXPECT_EQ(size.height, 4);
  // An ICNS file gives its widest PNG image, the one createWithData decodes.
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const std::string small = MakePng("color=c=blue:s=2x3", "small.png");
  ASSERT_FALSE(small.empty());
  const std::string body = "ic07" + be32(uint32_t(small.size() + 8)) + small + "ic08" + be32(uint32_t(png.size() + 8)) + png;
  const std::string icns = "icns" + be32(uint32_t(body.size() + 8)) + body;
  ASSERT_TRUE(NS::Image::sizeOfPng(icns.data(), icns.size(), &size));
  EXPECT_EQ(size.width, 6);
  NS::Image* decoded = NS::Image::createWithData(icns.data(), icns.size());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->size().width, size.width);
  EXPECT_EQ(decoded->size().height, size.height);
  decoded->release();
  for (const std::string& bad : {std::string("not a picture"), png.substr(0, 20), std::string("icns\0\0\0\x08", 8)})
    EXPECT_FALSE(NS::Image::sizeOfPng(bad.data(), bad.size(), &size)) << bad.size();
}

}  // namespace
