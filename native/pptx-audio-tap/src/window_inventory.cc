#include "window_inventory.h"

#include <AppKit/NSBitmapImageRep.hpp>
#include <AppKit/NSWorkspace.hpp>
#include <ScreenCaptureKit/ScreenCaptureKit.hpp>
#include <audio_properties.h>
#include <dispatch/dispatch.h>

#include <memory>
#include <mutex>

namespace qrb::app_tap {

namespace {

template <class T>
T EntryNumber(CFDictionaryRef entry, CFStringRef key, CFNumberType type, T fallback) {
  const void* v = CFDictionaryGetValue(entry, key);
  T out{};
  if (!v || CFGetTypeID(v) != CFNumberGetTypeID() || !CFNumberGetValue(CFNumberRef(v), type, &out)) return fallback;
  return out;
}

double EntryDouble(CFDictionaryRef entry, CFStringRef key, double fallback) {
  return EntryNumber(entry, key, kCFNumberFloat64Type, fallback);
}

std::string EntryText(CFDictionaryRef entry, CFStringRef key) {
  const void* v = CFDictionaryGetValue(entry, key);
  return v && CFGetTypeID(v) == CFStringGetTypeID() ? audio::ToStdString(CFStringRef(v)) : std::string();
}

template <class Visit>
void ForEachEntry(CGWindowListOption option, uint32_t windowId, Visit&& visit) {
  CFArrayRef list = CGWindowListCopyWindowInfo(option, windowId);
  if (!list) return;
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    auto entry = CFDictionaryRef(CFArrayGetValueAtIndex(list, i));
    if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()) visit(entry);
  }
  CFRelease(list);
}

}  // namespace

int64_t EntryInteger(CFDictionaryRef entry, CFStringRef key, int64_t fallback) {
  return EntryNumber(entry, key, kCFNumberSInt64Type, fallback);
}

std::optional<CGRect> EntryBounds(CFDictionaryRef entry) {
  const void* v = CFDictionaryGetValue(entry, kCGWindowBounds);
  CGRect r{};
  if (!v || CFGetTypeID(v) != CFDictionaryGetTypeID() || !CGRectMakeWithDictionaryRepresentation(CFDictionaryRef(v), &r))
    return std::nullopt;
  return r;
}

SingleWindowEntry::SingleWindowEntry(uint32_t windowId) {
  list_ = CGWindowListCopyWindowInfo(kCGWindowListOptionIncludingWindow, windowId);
  if (list_ && CFArrayGetCount(list_) > 0) {
    auto entry = CFDictionaryRef(CFArrayGetValueAtIndex(list_, 0));
    if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()) entry_ = entry;
  }
}

SingleWindowEntry::~SingleWindowEntry() {
  if (list_) CFRelease(list_);
}

std::vector<uint32_t> WindowIdsForPid(int32_t pid) {
  std::vector<uint32_t> out;
  if (pid <= 0) return out;
  ForEachEntry(kCGWindowListOptionAll, kCGNullWindowID, [&](CFDictionaryRef entry) {
    const int64_t owner = EntryInteger(entry, kCGWindowOwnerPID, 0);
    const auto number = uint32_t(EntryInteger(entry, kCGWindowNumber, 0));
    if (owner == pid && number != 0) out.push_back(number);
  });
  return out;
}

std::optional<WindowOwner> OwnerOfWindow(uint32_t windowId) {
  if (windowId == 0) return std::nullopt;
  SingleWindowEntry entry(windowId);
  if (!entry.get()) return std::nullopt;
  const int64_t pid = EntryInteger(entry.get(), kCGWindowOwnerPID, 0);
  if (pid <= 0) return std::nullopt;
  WindowOwner owner;
  owner.pid = int32_t(pid);
  owner.name = "Приложение";
  if (NS::RunningApplication* app = NS::RunningApplication::runningApplicationWithProcessIdentifier(owner.pid)) {
    owner.bundleId = app->bundleIdentifier().value_or("");
    if (app->localizedName()) owner.name = *app->localizedName();
  }
  return owner;
}

std::vector<WindowRecord> ListWindows() {
  std::vector<WindowRecord> out;
  ForEachEntry(kCGWindowListOptionAll, kCGNullWindowID, [&](CFDictionaryRef entry) {
    const int64_t layer = EntryInteger(entry, kCGWindowLayer, 0);
    const int64_t pid = EntryInteger(entry, kCGWindowOwnerPID, 0);
    const auto number = uint32_t(EntryInteger(entry, kCGWindowNumber, 0));
    const double alpha = EntryDouble(entry, kCGWindowAlpha, 1.0);
    const CGRect bounds = EntryBounds(entry).value_or(CGRect{});
    if (layer != 0 || pid < 1 || number == 0 || !(alpha > 0) || bounds.size.width < 160 || bounds.size.height < 90)
      return;
    WindowRecord r;
    r.windowId = number;
    r.pid = int32_t(pid);
    r.ownerName = EntryText(entry, kCGWindowOwnerName);
    r.title = EntryText(entry, kCGWindowName);
    r.width = bounds.size.width;
    r.height = bounds.size.height;
    const void* onScreen = CFDictionaryGetValue(entry, kCGWindowIsOnscreen);
    r.onScreen = onScreen == kCFBooleanTrue;
    if (NS::RunningApplication* app = NS::RunningApplication::runningApplicationWithProcessIdentifier(r.pid)) {
      r.bundleId = app->bundleIdentifier().value_or("");
      r.regularApplication = app->activationPolicy() == NS::ApplicationActivationPolicyRegular;
    }
    out.push_back(std::move(r));
  });
  return out;
}

namespace {

// What the capture's completion handlers share with the waiting thread. The
// handlers hold it too, so one that runs after the wait has given up writes
// only into this, never into the waiter's stack; once the waiter has gone,
// a late image is released instead of kept.
struct SnapshotSlot {
  SnapshotSlot() : semaphore(dispatch_semaphore_create(0)) {}
  ~SnapshotSlot() {
    if (image) CGImageRelease(image);
    dispatch_release(semaphore);
  }
  // Keeps the image unless the waiter has gone; signals either way.
  void Deliver(CGImageRef delivered) {
    {
      std::lock_guard lock(mutex);
      if (delivered && !abandoned && !image) image = CGImageRetain(delivered);
    }
    dispatch_semaphore_signal(semaphore);
  }
  // The waiter's answer: the image (owned by the caller) or null.
  CGImageRef Take(bool gaveUp) {
    std::lock_guard lock(mutex);
    abandoned = true;
    if (gaveUp) return nullptr;
    CGImageRef taken = image;
    image = nullptr;
    return taken;
  }

  dispatch_semaphore_t semaphore;
  std::mutex mutex;
  CGImageRef image = nullptr;
  bool abandoned = false;
};

void CaptureWindow(SC::Window* window, const std::shared_ptr<SnapshotSlot>& slot) {
  SC::ContentFilter* filter = SC::ContentFilter::alloc()->initWithDesktopIndependentWindow(window);
  SC::StreamConfiguration* configuration = SC::StreamConfiguration::alloc()->init();
  configuration->setWidth(std::max<size_t>(1, size_t(window->frame().size.width)));
  configuration->setHeight(std::max<size_t>(1, size_t(window->frame().size.height)));
  configuration->setShowsCursor(false);
  SC::ScreenshotManager::captureImageWithFilter(filter, configuration,
                                                [slot](CGImageRef image, NS::Error*) { slot->Deliver(image); });
  configuration->release();
  filter->release();
}

}  // namespace

std::optional<std::vector<uint8_t>> WindowSnapshotPng(uint32_t windowId, std::chrono::milliseconds wait) {
  if (windowId == 0) return std::nullopt;
  auto slot = std::make_shared<SnapshotSlot>();
  SC::ShareableContent::getShareableContent(false, false, [slot, windowId](SC::ShareableContent* content, NS::Error* error) {
    if (error || !content) return slot->Deliver(nullptr);
    for (SC::Window* w : content->windows())
      if (w->windowID() == windowId) return CaptureWindow(w, slot);
    slot->Deliver(nullptr);
  });
  const bool gaveUp =
      dispatch_semaphore_wait(slot->semaphore, dispatch_time(DISPATCH_TIME_NOW, int64_t(wait.count()) * 1000000)) != 0;
  CGImageRef image = slot->Take(gaveUp);
  if (!image) return std::nullopt;
  NS::BitmapImageRep* rep = NS::BitmapImageRep::alloc()->initWithCGImage(image);
  CGImageRelease(image);
  if (!rep) return std::nullopt;
  CFDataRef png = rep->representationUsingType(NS::BitmapImageFileTypePNG, nullptr);
  rep->release();
  if (!png) return std::nullopt;
  std::vector<uint8_t> bytes(CFDataGetBytePtr(png), CFDataGetBytePtr(png) + CFDataGetLength(png));
  CFRelease(png);
  return bytes;
}

}  // namespace qrb::app_tap
