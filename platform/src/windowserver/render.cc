// What a display shows: its visible windows back to front (by level, then
// order), each view tree drawn with its layers' backgrounds, contents,
// masks and opacity, one pixel per point. Layer transforms and animations
// are not drawn: the model values are the picture.
#include <AppKit/AppKit.hpp>
#include <IOSurface/IOSurface.h>
#include <QuartzCore/QuartzCore.hpp>
#include <sim/window_server.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "server_state.h"

namespace qrb::sim::window_server {
namespace {

struct Pixel {
  double b, g, r, a;  // premultiplied
};

// Premultiplied BGRA pixels, top row first, width * 4 bytes a row: a copy of
// what a layer shows, made while its source cannot change.
struct Picture {
  std::vector<uint8_t> bytes;
  size_t width = 0, height = 0;
};

Picture CopyOf(const uint8_t* from, size_t width, size_t height, ptrdiff_t bytesPerRow) {
  Picture pic{std::vector<uint8_t>(width * height * 4), width, height};
  if (!from) return Picture{};
  for (size_t y = 0; y < height; ++y)
    std::memcpy(&pic.bytes[y * width * 4], from + ptrdiff_t(y) * bytesPerRow, width * 4);
  return pic;
}

// What a layer shows now: its picture, its Metal layer's drawable on screen
// (held by a scan-out while copied, so it is neither handed out again nor
// written) or its contents surface (counted in use and locked while copied).
Picture TakePicture(CA::Layer* layer) {
  if (NS::Image* image = layer->copyContentsImage()) {
    Picture pic = CopyOf(image->bitmapData(), image->pixelsWide(), image->pixelsHigh(), image->bytesPerRow());
    image->release();
    return pic;
  }
  if (auto* metal = dynamic_cast<CA::MetalLayer*>(layer)) {
    if (MTL::Texture* shown = metal->beginScanOut()) {
      Picture pic;
      if (shown->pixelFormat() == MTL::PixelFormatBGRA8Unorm)
        pic = CopyOf(shown->storageBytes(), shown->width(), shown->height(), shown->storageBytesPerRow());
      metal->endScanOut(shown);
      return pic;
    }
  }
  Picture pic;
  if (IOSurfaceRef surface = layer->copyContentsSurfaceInUse()) {
    if (IOSurfaceGetPixelFormat(surface) == 0x42475241) {
      IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
      const size_t height = IOSurfaceGetHeight(surface), stride = IOSurfaceGetBytesPerRow(surface);
      const auto* base = static_cast<const uint8_t*>(IOSurfaceGetBaseAddress(surface));
      // Flipped contents keep their bottom row first: read them from the end.
      if (layer->contentsAreFlipped() && base && height)
        pic = CopyOf(base + (height - 1) * stride, IOSurfaceGetWidth(surface), height, -stride);
      else
        pic = CopyOf(base, IOSurfaceGetWidth(surface), height, stride);
      IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
    }
    IOSurfaceDecrementUseCount(surface);
    CFRelease(surface);
  }
  return pic;
}

struct Mask {
  const CA::Layer* layer;
  CGRect rect;  // the mask's frame in window coordinates
};

struct Canvas {
  Image& image;
  CGRect display;  // Cocoa frame of the display
  CGRect window;   // Cocoa frame of the window being drawn

  // Calls `paint(x, y)` with the window-coordinate centre of every display
  // pixel inside `rect` (window coordinates) and `clip`.
  template <class F>
  void ForEach(CGRect rect, CGRect clip, F paint) {
    const CGRect r = CGRectIntersection(rect, clip);
    if (CGRectIsNull(r) || CGRectIsEmpty(r)) return;
    const double sx0 = r.origin.x + window.origin.x, sy0 = r.origin.y + window.origin.y;
    const long x0 = std::max(0L, long(std::floor(sx0 - display.origin.x)));
    const long x1 = std::min(long(image.width), long(std::ceil(sx0 + r.size.width - display.origin.x)));
    const double top = display.origin.y + display.size.height;
    const long y0 = std::max(0L, long(std::floor(top - (sy0 + r.size.height))));
    const long y1 = std::min(long(image.height), long(std::ceil(top - sy0)));
    for (long py = y0; py < y1; ++py) {
      const double wy = top - (py + 0.5) - window.origin.y;
      if (wy < r.origin.y || wy >= r.origin.y + r.size.height) continue;
      for (long px = x0; px < x1; ++px) {
        const double wx = display.origin.x + px + 0.5 - window.origin.x;
        if (wx < r.origin.x || wx >= r.origin.x + r.size.width) continue;
        paint(wx, wy, &image.bgra[(size_t(py) * image.width + size_t(px)) * 4]);
      }
    }
  }
};

void Blend(uint8_t* dst, Pixel p, double alpha) {
  const double a = p.a * alpha;
  dst[0] = uint8_t(std::lround(std::clamp(p.b * alpha + dst[0] * (1 - a), 0.0, 255.0)));
  dst[1] = uint8_t(std::lround(std::clamp(p.g * alpha + dst[1] * (1 - a), 0.0, 255.0)));
  dst[2] = uint8_t(std::lround(std::clamp(p.r * alpha + dst[2] * (1 - a), 0.0, 255.0)));
  dst[3] = 255;
}

bool MaskShows(const Mask& m, double x, double y) {
  const CGPoint p{x - m.rect.origin.x, y - m.rect.origin.y};
  if (auto* shape = dynamic_cast<const CA::ShapeLayer*>(m.layer)) {
    return CGPathContainsPoint(shape->path(), nullptr, p, shape->fillRule() == CA::kFillRuleEvenOdd);
  }
  if (p.x < 0 || p.y < 0 || p.x >= m.rect.size.width || p.y >= m.rect.size.height) return false;
  return m.layer->backgroundColor() && CGColorGetAlpha(m.layer->backgroundColor()) > 0;
}

// The picture's pixel that the window point (x, y) of `rect` shows.
const uint8_t* Texel(const Picture& pic, CGRect rect, double x, double y) {
  const size_t col = std::min(pic.width - 1, size_t((x - rect.origin.x) / rect.size.width * pic.width));
  const double fromTop = rect.origin.y + rect.size.height - y;
  const size_t row = std::min(pic.height - 1, size_t(fromTop / rect.size.height * pic.height));
  return &pic.bytes[(row * pic.width + col) * 4];
}

Pixel PixelOf(const uint8_t* s) { return Pixel{double(s[0]), double(s[1]), double(s[2]), s[3] / 255.0}; }

class Renderer {
 public:
  explicit Renderer(Canvas& canvas) : canvas_(canvas) {}

  void DrawView(const NS::View* view, CGRect clip, double alpha, std::vector<Mask> masks) {
    if (view->isHidden()) return;
    const CGRect r = view->convertRectToView(view->bounds(), nullptr);
    clip = CGRectIntersection(clip, r);
    if (CGRectIsNull(clip)) return;
    std::set<const CA::Layer*> backing;
    for (const NS::View* sub : view->subviews())
      if (sub->layer()) backing.insert(sub->layer());
    if (CA::Layer* layer = view->layer()) {
      if (layer->isHidden()) return;
      alpha *= layer->opacity();
      if (layer->mask()) masks.push_back(MaskOf(layer, r));
      DrawLayer(layer, r, clip, alpha, masks, backing);
    }
    for (const NS::View* sub : view->subviews()) DrawView(sub, clip, alpha, masks);
  }

 private:
  static Mask MaskOf(const CA::Layer* layer, CGRect rect) {
    const CGRect f = layer->mask()->frame();
    return Mask{layer->mask(), CGRectMake(rect.origin.x + f.origin.x, rect.origin.y + f.origin.y, f.size.width,
                                          f.size.height)};
  }

  void DrawLayer(CA::Layer* layer, CGRect rect, CGRect clip, double alpha, const std::vector<Mask>& masks,
                 const std::set<const CA::Layer*>& skip) {
    if (layer->masksToBounds()) clip = CGRectIntersection(clip, rect);
    const Picture pic = TakePicture(layer);
    const CGFloat* bg = layer->backgroundColor() ? CGColorGetComponents(layer->backgroundColor()) : nullptr;
    const bool shown = pic.width && pic.height;
    // An opaque pixel of the picture, unmasked and at full opacity, covers
    // whatever lies under it: blending would give its own bytes.
    const bool covers = shown && masks.empty() && alpha == 1.0;
    // So does an opaque background where no picture is drawn over it: each
    // pixel gets the background's colour.
    uint8_t fill[4] = {0, 0, 0, 255};
    const bool fills = !shown && masks.empty() && bg && bg[3] * alpha == 1.0;
    if (fills) Blend(fill, Pixel{bg[2] * bg[3] * 255, bg[1] * bg[3] * 255, bg[0] * bg[3] * 255, bg[3]}, alpha);
    canvas_.ForEach(rect, clip, [&](double x, double y, uint8_t* dst) {
      if (fills) {
        std::memcpy(dst, fill, 4);
        return;
      }
      const uint8_t* texel = shown ? Texel(pic, rect, x, y) : nullptr;
      if (covers && texel[3] == 255) {
        std::memcpy(dst, texel, 3);
        dst[3] = 255;
        return;
      }
      for (const Mask& m : masks)
        if (!MaskShows(m, x, y)) return;
      if (bg && bg[3] > 0) Blend(dst, Pixel{bg[2] * bg[3] * 255, bg[1] * bg[3] * 255, bg[0] * bg[3] * 255, bg[3]}, alpha);
      if (shown) Blend(dst, PixelOf(texel), alpha);
    });
    for (CA::Layer* sub : layer->sublayers()) {
      if (skip.count(sub) || sub->isHidden()) continue;
      const CGRect f = sub->frame();
      const CGRect subRect = CGRectMake(rect.origin.x + f.origin.x, rect.origin.y + f.origin.y, f.size.width, f.size.height);
      std::vector<Mask> subMasks = masks;
      if (sub->mask()) subMasks.push_back(MaskOf(sub, subRect));
      DrawLayer(sub, subRect, clip, alpha * sub->opacity(), subMasks, {});
    }
  }

  Canvas& canvas_;
};

}  // namespace

namespace {

// The pictures held while screen updates are disabled.
struct Frozen {
  std::mutex mutex;
  bool on = false;
  std::map<CGDirectDisplayID, Image> images;
};

Frozen& TheFrozen() {
  static auto* f = new Frozen;
  return *f;
}

Image RenderLive(CGDirectDisplayID display);

}  // namespace

Image RenderDisplay(CGDirectDisplayID display) {
  {
    Frozen& f = TheFrozen();
    std::lock_guard lock(f.mutex);
    if (f.on) {
      auto it = f.images.find(display);
      return it != f.images.end() ? it->second : Image{};
    }
  }
  return RenderLive(display);
}

namespace {

Image RenderLive(CGDirectDisplayID display) {
  Image image;
  auto d = windowserver::FindDisplay(display);
  if (!d) return image;
  image.width = uint32_t(d->bounds.size.width);
  image.height = uint32_t(d->bounds.size.height);
  image.bgra.assign(size_t(image.width) * image.height * 4, 0);
  for (size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
  // A mirror shows what its master shows.
  const windowserver::Display shown = d->mirrorOf ? windowserver::FindDisplay(d->mirrorOf).value_or(*d) : *d;
  const CGRect frame = windowserver::CocoaFrame(shown);
  std::vector<NS::Window*> windows = NS::Window::windows();
  std::stable_sort(windows.begin(), windows.end(),
                   [](NS::Window* a, NS::Window* b) { return a->level() < b->level(); });
  for (NS::Window* w : windows) {
    if (!w->isVisible() || !w->contentView()) continue;
    Canvas canvas{image, frame, w->frame()};
    Renderer(canvas).DrawView(w->contentView(), CGRect{{0, 0}, w->frame().size}, 1.0, {});
  }
  return image;
}

}  // namespace

}  // namespace qrb::sim::window_server

namespace qrb::windowserver {

void FreezeDisplays() {
  std::map<CGDirectDisplayID, sim::window_server::Image> images;
  for (const Display& d : Displays()) images[d.id] = sim::window_server::RenderLive(d.id);
  auto& f = sim::window_server::TheFrozen();
  std::lock_guard lock(f.mutex);
  f.images = std::move(images);
  f.on = true;
}

void ThawDisplays() {
  auto& f = sim::window_server::TheFrozen();
  std::lock_guard lock(f.mutex);
  f.on = false;
  f.images.clear();
}

}  // namespace qrb::windowserver
