// Test controls that make windows and views as a host would.
#include <AppKit/AppKit.hpp>
#include <QuartzCore/QuartzCore.hpp>
#include <sim/window_server.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "server_state.h"

namespace qrb::sim::window_server {
namespace {

// A host's view: any class name and flipped state, optionally Metal-backed.
class HostView : public NS::View {
 public:
  HostView(CGRect frame, const ViewOptions& options) : View(frame), options_(options) {}
  const char* className() const override { return options_.className.c_str(); }
  bool isFlipped() const override { return options_.flipped; }

 private:
  ViewOptions options_;
};

std::mutex held_mutex;
std::vector<NS::View*>& Held() {
  static auto* v = new std::vector<NS::View*>;
  return *v;
}

}  // namespace

NS::View* CreateView(NS::View* parent, CGRect frame, const ViewOptions& options) {
  auto* view = new HostView(frame, options);
  if (options.metalLayer) {
    CA::MetalLayer* layer = CA::MetalLayer::create();
    view->setLayer(layer);
    layer->release();
  }
  if (options.wantsLayer) view->setWantsLayer(true);
  if (parent) parent->addSubview(view);
  std::lock_guard lock(held_mutex);
  Held().push_back(view);
  return view;
}

void DestroyView(NS::View* view) {
  {
    std::lock_guard lock(held_mutex);
    auto& held = Held();
    auto it = std::find(held.begin(), held.end(), view);
    if (it == held.end()) return;
    held.erase(it);
  }
  view->removeFromSuperview();
  view->release();
}

NS::Window* CreateWindow(CGRect cocoaFrame, const char* title) {
  NS::Window* w = NS::Window::create(cocoaFrame, title);
  w->contentView()->setWantsLayer(true);
  w->orderFront();
  w->release();  // the server's own reference keeps it until close
  return w;
}

void Reset() {
  for (NS::Window* w : NS::Window::windows()) w->close();
  std::vector<NS::View*> held;
  {
    std::lock_guard lock(held_mutex);
    held.swap(Held());
  }
  for (NS::View* v : held) {
    v->removeFromSuperview();
    v->release();
  }
  for (const auto& d : windowserver::Displays()) RemoveDisplay(d.id);
}

}  // namespace qrb::sim::window_server
