// What other applications receive and show: posted events per process,
// accessibility windows and their refusals, clicks of the simulated user on
// non-activating panels, and PNG files written from bitmap representations.
#include <AppKit/AppKit.hpp>
#include <AppKit/NSBitmapImageRep.hpp>
#include <AppKit/NSEvent.hpp>
#include <ApplicationServices/AXUIElementAttributes.h>
#include <CoreGraphics/CGEventPost.h>
#include <sim/appkit.h>
#include <sim/window_control.h>
#include <sim/window_server.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../src/coregraphics/cg_image_internal.h"

namespace {

namespace wc = qrb::sim::window_control;

class WindowControl : public ::testing::Test {
 protected:
  void SetUp() override { wc::Reset(); }
  void TearDown() override {
    wc::Reset();
    qrb::sim::window_server::Reset();
    qrb::sim::appkit::Reset();
  }
};

TEST_F(WindowControl, PostedEventsAreRecordedPerProcessInOrder) {
  CGEventRef key = CGEventCreateKeyboardEvent(nullptr, 124, true);
  CGEventRef click = CGEventCreateMouseEvent(nullptr, kCGEventLeftMouseDown, CGPoint{12.5, 40}, kCGMouseButtonLeft);
  CGEventSetIntegerValueField(click, kCGMouseEventClickState, 2);
  EXPECT_EQ(CGEventCreateMouseEvent(nullptr, kCGEventKeyDown, CGPoint{}, kCGMouseButtonLeft), nullptr);
  CGEventPostToPid(700, key);
  CGEventPostToPid(701, click);
  CGEventPostToPid(700, click);
  CGEventPostToPid(700, nullptr);
  CFRelease(key);
  CFRelease(click);
  const auto a = wc::PostedEvents(700);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].type, uint32_t(kCGEventKeyDown));
  EXPECT_EQ(a[0].keyCode, 124);
  EXPECT_EQ(a[1].type, uint32_t(kCGEventLeftMouseDown));
  EXPECT_EQ(a[1].location.x, 12.5);
  EXPECT_EQ(a[1].clickState, 2);
  EXPECT_EQ(wc::PostedEvents(701).size(), 1u);
  EXPECT_TRUE(wc::PostedEvents(702).empty());
}

// The attribute's value as the layer hands it out, released.
AXError Copy(AXUIElementRef element, CFStringRef attribute, CFTypeID* type) {
  CFTypeRef value = nullptr;
  const AXError e = AXUIElementCopyAttributeValue(element, attribute, &value);
  *type = value ? CFGetTypeID(value) : 0;
  if (value) CFRelease(value);
  return e;
}

TEST_F(WindowControl, AccessibilityWindowsAnswerAsTheApplicationShowsThem) {
  wc::AccessibilityApplication app;
  app.windows.push_back({.numberKind = wc::AccessibilityWindow::NumberKind::kNumber, .number = 7, .title = "Deck",
                         .minimized = true});
  app.windows.push_back({.numberKind = wc::AccessibilityWindow::NumberKind::kText, .number = 8, .title = std::nullopt,
                         .minimized = true, .minimizeError = kAXErrorCannotComplete});
  wc::AccessibilityWindow unreadable;
  unreadable.numberKind = wc::AccessibilityWindow::NumberKind::kUnreadable;
  app.windows.push_back(unreadable);
  wc::SetAccessibilityApplication(800, app);

  AXUIElementRef element = AXUIElementCreateApplication(800);
  CFTypeRef windows = nullptr;
  ASSERT_EQ(AXUIElementCopyAttributeValue(element, kAXWindowsAttribute, &windows), kAXErrorSuccess);
  ASSERT_EQ(CFGetTypeID(windows), CFArrayGetTypeID());
  ASSERT_EQ(CFArrayGetCount(CFArrayRef(windows)), 3);
  auto window = [&](CFIndex i) { return AXUIElementRef(CFArrayGetValueAtIndex(CFArrayRef(windows), i)); };
  CFTypeID type = 0;
  EXPECT_EQ(Copy(window(0), kAXWindowNumberAttribute, &type), kAXErrorSuccess);
  EXPECT_EQ(type, CFNumberGetTypeID());
  EXPECT_EQ(Copy(window(1), kAXWindowNumberAttribute, &type), kAXErrorSuccess);
  EXPECT_EQ(type, CFStringGetTypeID());
  EXPECT_EQ(Copy(window(2), kAXWindowNumberAttribute, &type), kAXErrorCannotComplete);
  EXPECT_EQ(Copy(window(1), kAXTitleAttribute, &type), kAXErrorNoValue);
  EXPECT_EQ(Copy(element, kAXTitleAttribute, &type), kAXErrorAttributeUnsupported);

  EXPECT_EQ(AXUIElementSetAttributeValue(window(0), kAXMinimizedAttribute, kCFBooleanFalse), kAXErrorSuccess);
  EXPECT_EQ(AXUIElementSetAttributeValue(window(1), kAXMinimizedAttribute, kCFBooleanFalse), kAXErrorCannotComplete);
  EXPECT_EQ(AXUIElementSetAttributeValue(window(0), kAXTitleAttribute, kCFBooleanFalse), kAXErrorAttributeUnsupported);
  const auto now = wc::AccessibilityWindows(800);
  EXPECT_FALSE(now[0].minimized);
  EXPECT_TRUE(now[1].minimized) << "a refused change leaves the window minimised";
  EXPECT_EQ(wc::MinimizeSets(800), 2u);
  CFRelease(windows);
  CFRelease(element);

  AXUIElementRef unknown = AXUIElementCreateApplication(801);
  EXPECT_EQ(Copy(unknown, kAXWindowsAttribute, &type), kAXErrorCannotComplete);
  CFRelease(unknown);
}

// A view that records the clicks it gets.
class ClickView : public NS::View {
 public:
  ClickView(CGRect frame, bool firstMouse) : View(frame), firstMouse_(firstMouse) {}
  bool acceptsFirstMouse(NS::Event*) override { return firstMouse_; }
  void mouseDown(NS::Event* e) override { clicks.push_back(convertPointFromView(e->locationInWindow(), nullptr)); }
  std::vector<CGPoint> clicks;

 private:
  bool firstMouse_;
};

TEST_F(WindowControl, ClicksReachNonActivatingPanelsWithoutActivatingTheApplication) {
  struct Case {
    const char* name;
    NS::UInteger style;
    bool firstMouse;
    bool delivered, activated;
  };
  const Case cases[] = {
      {"non-activating panel, first mouse", NS::WindowStyleMaskNonactivatingPanel, true, true, false},
      {"non-activating panel, no first mouse", NS::WindowStyleMaskNonactivatingPanel, false, false, false},
      {"ordinary window, no first mouse", NS::WindowStyleMaskTitled, false, false, true},
      {"ordinary window, first mouse", NS::WindowStyleMaskTitled, true, true, true},
  };
  for (const Case& c : cases) {
    qrb::sim::appkit::SetApplicationActive(false);
    NS::Panel* panel = NS::Panel::create(CGRect{{100, 200}, {300, 150}}, c.style, NS::BackingStoreBuffered, false);
    auto* view = new ClickView(CGRect{{0, 0}, {300, 150}}, c.firstMouse);
    panel->setContentView(view);
    panel->setLevel(1001);
    panel->orderFront();
    const wc::ClickResult r = wc::ClickScreen(CGPoint{130, 340});
    EXPECT_EQ(r.windowNumber, panel->windowNumber()) << c.name;
    EXPECT_EQ(r.delivered, c.delivered) << c.name;
    EXPECT_EQ(r.activated, c.activated) << c.name;
    ASSERT_EQ(view->clicks.size(), c.delivered ? 1u : 0u) << c.name;
    if (c.delivered) {
      EXPECT_EQ(view->clicks[0].x, 30) << c.name;
      EXPECT_EQ(view->clicks[0].y, 140) << c.name;
    }
    EXPECT_EQ(wc::ClickScreen(CGPoint{99, 340}).windowNumber, 0) << c.name << ": outside every window";
    panel->close();
    view->release();
    panel->release();
  }
}

// The raw scanlines of a PNG file: its IDAT data inflated.
std::vector<uint8_t> Inflate(const uint8_t* png, size_t size, uint32_t* width, uint32_t* height, uint8_t* colourType) {
  auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
  std::vector<uint8_t> packed;
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = be32(png + at);
    const uint8_t* type = png + at + 4;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      *width = be32(type + 4);
      *height = be32(type + 8);
      *colourType = type[13];
    }
    if (std::memcmp(type, "IDAT", 4) == 0) packed.insert(packed.end(), type + 4, type + 4 + length);
    EXPECT_EQ(be32(type + 4 + length), uint32_t(crc32(0, type, length + 4))) << "chunk checksum";
    at += 12 + length;
  }
  std::vector<uint8_t> raw(1 << 20);
  uLongf rawSize = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &rawSize, packed.data(), packed.size()), Z_OK);
  raw.resize(rawSize);
  return raw;
}

TEST_F(WindowControl, BitmapRepresentationsWritePngFiles) {
  // 2 x 2 BGRA pixels: the file has them as RGBA.
  auto* pixels = static_cast<uint8_t*>(std::malloc(16));
  const uint8_t bgra[16] = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 10, 11, 12, 255};
  std::memcpy(pixels, bgra, 16);
  CGImageRef image = qrb::cg::createImage(
      {.width = 2, .height = 2, .bands = 4, .bytesPerSample = 1, .bytesPerRow = 8, .data = pixels, .freeData = std::free, .bgr = true});
  ASSERT_NE(image, nullptr);
  NS::BitmapImageRep* rep = NS::BitmapImageRep::alloc()->initWithCGImage(image);
  CGImageRelease(image);
  EXPECT_EQ(rep->representationUsingType(NS::BitmapImageFileTypeJPEG, nullptr), nullptr);
  CFDataRef png = rep->representationUsingType(NS::BitmapImageFileTypePNG, nullptr);
  rep->release();
  ASSERT_NE(png, nullptr);
  uint32_t width = 0, height = 0;
  uint8_t colourType = 0;
  const auto raw = Inflate(CFDataGetBytePtr(png), size_t(CFDataGetLength(png)), &width, &height, &colourType);
  CFRelease(png);
  EXPECT_EQ(width, 2u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(colourType, 6) << "RGBA";
  const std::vector<uint8_t> expected = {0, 3, 2, 1, 255, 6, 5, 4, 128, 0, 9, 8, 7, 0, 12, 11, 10, 255};
  EXPECT_EQ(raw, expected);
  EXPECT_EQ(NS::BitmapImageRep::alloc()->initWithCGImage(nullptr), nullptr);
}

}  // namespace
