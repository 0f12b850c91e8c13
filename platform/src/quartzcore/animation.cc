// Animation records and the per-thread transaction stack.
#include <QuartzCore/CAAnimation.hpp>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <vector>

#include "transaction_internal.h"

namespace CA {

AnimationValue::AnimationValue(CGPathRef path) : kind_(Kind::kPath), path_(CGPathRetain(path)) {}

AnimationValue::AnimationValue(const AnimationValue& other)
    : kind_(other.kind_), number_(other.number_), path_(CGPathRetain(other.path_)), transform_(other.transform_) {}

AnimationValue& AnimationValue::operator=(const AnimationValue& other) {
  if (this == &other) return *this;
  CGPathRef old = path_;
  kind_ = other.kind_;
  number_ = other.number_;
  path_ = CGPathRetain(other.path_);
  transform_ = other.transform_;
  CGPathRelease(old);
  return *this;
}

AnimationValue::~AnimationValue() { CGPathRelease(path_); }

BasicAnimation* BasicAnimation::animation(const char* keyPath) {
  auto* a = new BasicAnimation;
  a->setKeyPath(keyPath);
  return a;
}

Animation* BasicAnimation::copy() const {
  auto* a = animation(keyPath_.c_str());
  a->copyTimingFrom(*this);
  a->from_ = from_;
  a->to_ = to_;
  return a;
}

KeyframeAnimation* KeyframeAnimation::animation(const char* keyPath) {
  auto* a = new KeyframeAnimation;
  a->setKeyPath(keyPath);
  return a;
}

Animation* KeyframeAnimation::copy() const {
  auto* a = animation(keyPath_.c_str());
  a->copyTimingFrom(*this);
  a->values_ = values_;
  a->keyTimes_ = keyTimes_;
  return a;
}

Transition* Transition::animation() { return new Transition; }

Animation* Transition::copy() const {
  auto* a = animation();
  a->copyTimingFrom(*this);
  a->type_ = type_;
  a->subtype_ = subtype_;
  return a;
}

namespace {

struct Frame {
  bool disableActions = false;
  std::function<void()> completion;
  double lastEnd = 0;  // media time at which the last animation added inside ends
};

thread_local std::vector<Frame> stack;

}  // namespace

void Transaction::begin() {
  Frame frame;
  if (!stack.empty()) frame.disableActions = stack.back().disableActions;
  stack.push_back(std::move(frame));
}

void Transaction::commit() {
  if (stack.empty()) return;
  Frame frame = std::move(stack.back());
  stack.pop_back();
  if (!stack.empty()) {
    // Nested: the outer transaction takes over the animations' end and completion.
    Frame& outer = stack.back();
    outer.lastEnd = std::max(outer.lastEnd, frame.lastEnd);
    if (frame.completion) {
      auto inner = std::move(frame.completion);
      auto previous = std::move(outer.completion);
      outer.completion = [inner, previous] {
        if (previous) previous();
        inner();
      };
    }
    return;
  }
  if (!frame.completion) return;
  const double wait = std::max(0.0, frame.lastEnd - CACurrentMediaTime());
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(wait * 1e9)), dispatch_get_main_queue(),
                 std::move(frame.completion));
}

void Transaction::setDisableActions(bool disable) {
  if (!stack.empty()) stack.back().disableActions = disable;
}

bool Transaction::disableActions() { return !stack.empty() && stack.back().disableActions; }

void Transaction::setCompletionBlock(std::function<void()> block) {
  if (!stack.empty()) stack.back().completion = std::move(block);
}

namespace detail {

void NoteAnimationEnd(double mediaTime) {
  if (!stack.empty()) stack.back().lastEnd = std::max(stack.back().lastEnd, mediaTime);
}

}  // namespace detail

}  // namespace CA
