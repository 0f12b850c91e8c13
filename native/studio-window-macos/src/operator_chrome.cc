#include "operator_chrome.h"

#include <AppKit/NSApplication.hpp>
#include <AppKit/NSNotificationCenter.hpp>
#include <AppKit/NSWeakWindow.hpp>

#include <cstdio>

namespace studio_window {
namespace {

constexpr NS::UInteger kLowBits = 0xf;
constexpr NS::UInteger kChrome = NS::ApplicationPresentationAutoHideDock | NS::ApplicationPresentationAutoHideMenuBar;

// Process-wide, touched on the main thread only.
struct OwnerRecord {
  NS::WeakWindow owner;
  NS::UInteger savedBits = 0;
  NS::Object* closeObserver = nullptr;  // present: something to restore
};

OwnerRecord& Record() {
  static auto* r = new OwnerRecord;
  return *r;
}

NS::Application* App() { return NS::Application::sharedApplication(); }

// Runs `step`; a platform exception becomes a ChromeError with its reason.
template <class F>
void Guarded(F&& step) {
  try {
    step();
  } catch (const NS::Exception& e) {
    throw ChromeError(e.reason().value_or("Operator system chrome update failed"));
  }
}

void OnOwnerWillClose(const NS::Notification&) {
  try {
    RestoreOperatorSystemChrome();
  } catch (const NS::Exception& e) {
    std::fprintf(stderr, "[QRB2 OPERATOR SYSTEM CHROME RESTORE FAILED] %s\n", e.reason().value_or("").c_str());
  }
}

void TakeOwnership(NS::Window* window, NS::UInteger bitsBefore) {
  OwnerRecord& r = Record();
  r.savedBits = bitsBefore;
  r.owner = NS::WeakWindow(window);
  NS::NotificationCenter* center = NS::NotificationCenter::defaultCenter();
  if (r.closeObserver) center->removeObserver(r.closeObserver);
  r.closeObserver = center->addObserver(NS::WindowWillCloseNotification, window, nullptr, OnOwnerWillClose);
}

}  // namespace

void RestoreOperatorSystemChrome() {
  OwnerRecord& r = Record();
  if (!r.closeObserver) return;
  const NS::UInteger options = App()->presentationOptions();
  if ((options & kLowBits) == kChrome) {
    const NS::UInteger restored = (options & ~kLowBits) | r.savedBits;
    if (restored != options) App()->setPresentationOptions(restored);
  }
  NS::NotificationCenter::defaultCenter()->removeObserver(r.closeObserver);
  r.closeObserver = nullptr;
  r.owner = NS::WeakWindow();
}

ChromeAnswer SetOperatorSystemChromeHidden(NS::Window* window, bool hidden) {
  OwnerRecord& r = Record();
  if (hidden) {
    NS::Window* owner = r.owner.get();
    if (owner && owner != window) throw ChromeError("Operator system chrome already has an owner");
    const bool hadOwner = owner != nullptr;
    NS::UInteger before = 0;
    Guarded([&] {
      if (!hadOwner) RestoreOperatorSystemChrome();
      before = App()->presentationOptions();
      if ((before & kLowBits) != kChrome) App()->setPresentationOptions((before & ~kLowBits) | kChrome);
    });
    if (!hadOwner) Guarded([&] { TakeOwnership(window, before & kLowBits); });
  } else if (r.owner.get() == window) {
    Guarded([] { RestoreOperatorSystemChrome(); });
  }
  const NS::UInteger options = App()->presentationOptions();
  return ChromeAnswer{
      .hidden = r.owner.get() == window && (options & kLowBits) == kChrome,
      .options = options,
      .effective = App()->currentSystemPresentationOptions(),
  };
}

}  // namespace studio_window
