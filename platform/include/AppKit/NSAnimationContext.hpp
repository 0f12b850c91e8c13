// Animation groups of the simulated window server. Frame changes made
// through a window's animator inside a group move the window from its
// current frame to the new one over the group's duration, with the group's
// timing, in steps on the main queue; the completion handler runs on the
// main queue once every change of the group has arrived. A group of no
// duration (0, negative or not a number) applies its changes at once and
// runs its completion on the main queue's next turn.
#pragma once
#include <AppKit/NSWindow.hpp>

#include <functional>
#include <string>

namespace NS {

class AnimationContext {
 public:
  // Runs `changes` with the new group as the current context of this thread.
  static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                std::function<void()> completionHandler);
  // The innermost open group of this thread, or null.
  static AnimationContext* currentContext();

  TimeInterval duration() const { return duration_; }
  void setDuration(TimeInterval seconds) { duration_ = seconds; }
  const std::string& timingFunction() const { return timing_; }
  // A QuartzCore timing function name (CA::kMediaTimingFunction...).
  void setTimingFunction(const char* name) { timing_ = name ? name : ""; }

  struct Group;  // the changes of one group, kept by the layer

 private:
  friend class Animator;
  explicit AnimationContext(Group* group) : group_(group) {}
  TimeInterval duration_ = 0.25;
  std::string timing_ = "default";
  Group* group_;
};

// A window's animator proxy (Window::animator()).
class Animator {
 public:
  explicit Animator(Window* window) : window_(window) {}
  void setFrame(CGRect frame, bool display);

 private:
  Window* window_;
};

}  // namespace NS
