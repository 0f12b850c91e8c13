// Events made by a program and posted to a process; every posted event is
// recorded per target process.
#include <CoreFoundation/CFRuntime.h>
#include <CoreGraphics/CGEventPost.h>
#include <sim/window_control.h>

#include <map>
#include <mutex>

namespace {

namespace wc = qrb::sim::window_control;

class PostableEvent : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("CGEvent");
    return id;
  }
  explicit PostableEvent(const wc::PostedEvent& e) : Object(StaticTypeID()), event(e) {}
  wc::PostedEvent event;
};

struct Records {
  std::mutex mutex;
  std::map<pid_t, std::vector<wc::PostedEvent>> posted;
  std::vector<wc::Activation> activations;
};

Records& TheRecords() {
  static auto* r = new Records;
  return *r;
}

CGEventRef NewEvent(const wc::PostedEvent& e) {
  return qrb::cf::AsMutableRef<CGEventRef>(new PostableEvent(e));
}

}  // namespace

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef, CGKeyCode virtualKey, bool keyDown) {
  return NewEvent({.type = keyDown ? uint32_t(kCGEventKeyDown) : uint32_t(kCGEventKeyUp), .keyCode = virtualKey});
}

CGEventRef CGEventCreateMouseEvent(CGEventSourceRef, CGEventType mouseType, CGPoint mouseCursorPosition,
                                   CGMouseButton mouseButton) {
  switch (mouseType) {
    case kCGEventLeftMouseDown:
    case kCGEventLeftMouseUp:
    case kCGEventRightMouseDown:
    case kCGEventRightMouseUp:
    case kCGEventMouseMoved:
      return NewEvent({.type = mouseType, .location = mouseCursorPosition, .button = mouseButton});
    default:
      return nullptr;
  }
}

void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, int64_t value) {
  auto* e = qrb::cf::Cast<PostableEvent>(event);
  if (!e) return;
  if (field == kCGMouseEventClickState) e->event.clickState = value;
  if (field == kCGKeyboardEventKeycode) e->event.keyCode = value;
}

void CGEventPostToPid(pid_t pid, CGEventRef event) {
  auto* e = qrb::cf::Cast<PostableEvent>(event);
  if (!e) return;
  wc::RecordPostedEvent(pid, e->event);
}

namespace qrb::sim::window_control {

void RecordPostedEvent(pid_t pid, const PostedEvent& event) {
  std::lock_guard lock(TheRecords().mutex);
  TheRecords().posted[pid].push_back(event);
}

std::vector<PostedEvent> PostedEvents(pid_t pid) {
  std::lock_guard lock(TheRecords().mutex);
  auto it = TheRecords().posted.find(pid);
  return it == TheRecords().posted.end() ? std::vector<PostedEvent>{} : it->second;
}

void RecordActivation(pid_t pid, uint64_t options) {
  std::lock_guard lock(TheRecords().mutex);
  TheRecords().activations.push_back({pid, options});
}

std::vector<Activation> Activations() {
  std::lock_guard lock(TheRecords().mutex);
  return TheRecords().activations;
}

void ResetAccessibility();  // accessibility/ax_ui_element.cc

void Reset() {
  {
    std::lock_guard lock(TheRecords().mutex);
    TheRecords().posted.clear();
    TheRecords().activations.clear();
  }
  ResetAccessibility();
}

}  // namespace qrb::sim::window_control
