#include "studio_transition.h"

#include <AppKit/NSAnimationContext.hpp>
#include <AppKit/NSApplication.hpp>
#include <AppKit/NSPanel.hpp>
#include <AppKit/NSWeakWindow.hpp>
#include <Foundation/NSGeometry.hpp>
#include <QuartzCore/CAAnimation.hpp>

#include <cmath>
#include <memory>

#include "studio_window_state.h"

namespace studio_window {
namespace {

constexpr NS::UInteger kChromeAutoHide = NS::ApplicationPresentationAutoHideDock | NS::ApplicationPresentationAutoHideMenuBar;
constexpr const char* kPanelTitle = "QRB Марло — изменение размера";

struct Completion {
  NS::WeakWindow window;
  NS::SharedPtr<QRBStudioWindowState> state;
  NS::SharedPtr<NS::Panel> panel;
  CGRect target;
  bool expand;
  TransitionDone done;
};

bool SameRect(CGRect a, CGRect b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

NS::Panel* MakeSnapshotPanel(NS::Window* window, NS::Image* snapshot) {
  const CGRect frame = window->frame();
  NS::Panel* panel = NS::Panel::create(frame, NS::WindowStyleMaskNonactivatingPanel, NS::BackingStoreBuffered, false);
  panel->setAnimationBehavior(NS::WindowAnimationBehaviorNone);
  panel->setReleasedWhenClosed(false);
  panel->setIgnoresMouseEvents(true);
  panel->setHidesOnDeactivate(false);
  panel->setHasShadow(window->hasShadow());
  panel->setLevel(window->level());
  panel->setCollectionBehavior(window->collectionBehavior());
  panel->setTitle(kPanelTitle);
  NS::ImageView* image = NS::ImageView::create(CGRectMake(0, 0, frame.size.width, frame.size.height));
  image->setImage(snapshot);
  image->setImageScaling(NS::ImageScaleAxesIndependently);
  image->setAutoresizingMask(NS::ViewWidthSizable | NS::ViewHeightSizable);
  panel->setContentView(image);
  image->release();
  return panel;
}

void LayOut(NS::Window* window, QRBStudioWindowState* state, bool expand, CGRect target) {
  if (expand) {
    NS::Application::sharedApplication()->setPresentationOptions(state->presentation | kChromeAutoHide);
    window->setStyleMask(state->normalStyle & ~NS::UInteger(NS::WindowStyleMaskTitled));
    window->setMovable(false);
  } else {
    window->setStyleMask(state->normalStyle);
    window->setMovable(state->movable);
  }
  window->setFrame(target);
}

void Reveal(NS::Window* window, QRBStudioWindowState* state, NS::Panel* panel, CGRect target) {
  state->beforeReveal = NS::StringFromRect(window->frame());
  window->orderWindow(NS::WindowBelow, panel->windowNumber());
  if (NS::Application::sharedApplication()->isActive()) window->makeKeyWindow();
  state->afterReveal = NS::StringFromRect(window->frame());
  if (!SameRect(window->frame(), target)) window->setFrame(target);
}

void Complete(const std::shared_ptr<Completion>& c) {
  NS::Window* window = c->window.get();
  QRBStudioWindowState* state = c->state.get();
  if (window) {
    if (!c->expand) NS::Application::sharedApplication()->setPresentationOptions(state->presentation);
    state->expanded = c->expand;
    state->busy = false;
    if (c->panel) Reveal(window, state, c->panel.get(), c->target);
  }
  if (c->panel) {
    c->panel->orderOut();
    c->panel->close();
    state->setAnimationWindow(nullptr);
  }
  c->done(window != nullptr);
}

}  // namespace

double TransitionSeconds(double milliseconds) {
  if (std::isnan(milliseconds) || milliseconds < 0) return 0;
  if (milliseconds > 1000) return 1;
  return milliseconds / 1000;
}

TransitionStart StartTransition(NS::Window* window, bool expand, double milliseconds, const void* snapshot,
                                TransitionDone done) {
  const double seconds = TransitionSeconds(milliseconds);
  QRBStudioWindowState* state = State(window);
  if (state->busy) return TransitionStart::kBusy;
  if (state->expanded == expand) return TransitionStart::kAlreadyThere;
  state->busy = true;
  const CGRect frame = window->frame();
  const NS::UInteger style = window->styleMask();
  NS::Image* image = nullptr;
  if (seconds > 0) {
    image = NS::Image::fromHandle(snapshot);
    if (!image) {
      state->busy = false;
      return TransitionStart::kSnapshotRequired;
    }
  }
  NS::Screen* screen = expand ? window->screen() : nullptr;
  if (expand && !screen) {
    state->busy = false;
    return TransitionStart::kNoScreen;
  }
  CGRect target = state->normalFrame;
  if (expand) {
    state->normalFrame = frame;
    state->normalStyle = style;
    state->presentation = NS::Application::sharedApplication()->presentationOptions();
    state->movable = window->isMovable();
    target = screen->frame();
  }
  auto completion = std::make_shared<Completion>(Completion{
      .window = NS::WeakWindow(window),
      .state = NS::RetainPtr(state),
      .panel = {},
      .target = target,
      .expand = expand,
      .done = std::move(done),
  });
  if (image) {
    completion->panel = NS::TransferPtr(MakeSnapshotPanel(window, image));
    state->setAnimationWindow(completion->panel.get());
    completion->panel->orderWindow(NS::WindowAbove, window->windowNumber());
    window->orderOut();
  }
  LayOut(window, state, expand, target);
  if (seconds == 0) {
    Complete(completion);
    return TransitionStart::kStarted;
  }
  NS::AnimationContext::runAnimationGroup(
      [&](NS::AnimationContext& context) {
        context.setDuration(seconds);
        context.setTimingFunction(CA::kMediaTimingFunctionEaseInEaseOut);
        completion->panel->animator()->setFrame(target, true);
      },
      [completion] { Complete(completion); });
  return TransitionStart::kStarted;
}

}  // namespace studio_window
