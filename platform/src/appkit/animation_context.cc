// Animation groups: frame changes through windows' animators, stepped on the
// main queue at 60 steps per second, then the completion handler.
#include <AppKit/NSAnimationContext.hpp>
#include <QuartzCore/CAAnimation.hpp>
#include <dispatch/dispatch.h>
#include <sim/appkit.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace NS {

struct AnimationContext::Group {
  struct Change {
    Window* window;  // retained until the group ends
    CGRect from, to;
  };
  std::vector<Change> changes;
  std::function<void()> completion;
  double seconds = 0;
  std::string timing;
  std::chrono::steady_clock::time_point start;
  // A group dropped before its end (the main queue went away) lets its
  // windows go.
  ~Group() {
    for (auto& c : changes) c.window->release();
  }
};

namespace {

constexpr auto kStep = std::chrono::microseconds(16667);

thread_local std::vector<AnimationContext*> open_contexts;
thread_local Animator animator_slot(nullptr);

std::mutex record_mutex;
qrb::sim::appkit::AnimationGroupRecord record;

double Eased(const std::string& timing, double t) {
  if (timing == CA::kMediaTimingFunctionEaseInEaseOut) return t * t * (3 - 2 * t);
  return t;
}

CGRect Between(CGRect a, CGRect b, double t) {
  auto mix = [t](double x, double y) { return x + (y - x) * t; };
  return CGRectMake(mix(a.origin.x, b.origin.x), mix(a.origin.y, b.origin.y), mix(a.size.width, b.size.width),
                    mix(a.size.height, b.size.height));
}

void Finish(const std::shared_ptr<AnimationContext::Group>& group) {
  for (auto& c : group->changes) {
    c.window->setFrame(c.to);
    c.window->release();
  }
  group->changes.clear();
  if (group->completion) group->completion();
}

void Step(std::shared_ptr<AnimationContext::Group> group);

void ScheduleStep(std::shared_ptr<AnimationContext::Group> group) {
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, std::chrono::nanoseconds(kStep).count()), dispatch_get_main_queue(),
                 [group] { Step(group); });
}

void Step(std::shared_ptr<AnimationContext::Group> group) {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - group->start).count();
  if (elapsed >= group->seconds) return Finish(group);
  const double t = Eased(group->timing, elapsed / group->seconds);
  for (auto& c : group->changes) c.window->setFrame(Between(c.from, c.to, t));
  ScheduleStep(std::move(group));
}

}  // namespace

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completionHandler) {
  auto group = std::make_shared<Group>();
  AnimationContext context(group.get());
  open_contexts.push_back(&context);
  changes(context);
  open_contexts.pop_back();
  group->completion = std::move(completionHandler);
  group->seconds = context.duration_;
  group->timing = context.timing_;
  {
    std::lock_guard lock(record_mutex);
    record.count++;
    record.duration = context.duration_;
    record.timing = context.timing_;
    record.frameChanges = unsigned(group->changes.size());
  }
  if (!(group->seconds > 0) || !std::isfinite(group->seconds)) {
    dispatch_async(dispatch_get_main_queue(), [group] { Finish(group); });
    return;
  }
  group->start = std::chrono::steady_clock::now();
  ScheduleStep(std::move(group));
}

AnimationContext* AnimationContext::currentContext() { return open_contexts.empty() ? nullptr : open_contexts.back(); }

void Animator::setFrame(CGRect frame, bool) {
  AnimationContext* context = AnimationContext::currentContext();
  if (!context) return window_->setFrame(frame);
  window_->retain();
  context->group_->changes.push_back({window_, window_->frame(), frame});
}

Animator* Window::animator() {
  animator_slot = Animator(this);
  return &animator_slot;
}

}  // namespace NS

namespace qrb::sim::appkit {

AnimationGroupRecord AnimationGroups() {
  std::lock_guard lock(NS::record_mutex);
  return NS::record;
}

}  // namespace qrb::sim::appkit
