// Animations as the layer model records them: what is animated (key path),
// between which values, for how long and with which timing. Nothing is drawn
// in between; the model values of a layer are what its display shows.
#pragma once
#include <CoreGraphics/CGPath.h>
#include <Foundation/Foundation.hpp>
#include <QuartzCore/CATransform3D.h>

#include <functional>
#include <string>
#include <vector>

namespace CA {

inline constexpr const char* kMediaTimingFunctionLinear = "linear";
inline constexpr const char* kMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kTransitionFade = "fade";
inline constexpr const char* kTransitionMoveIn = "moveIn";
inline constexpr const char* kTransitionPush = "push";
inline constexpr const char* kTransitionReveal = "reveal";
inline constexpr const char* kTransitionFromRight = "fromRight";
inline constexpr const char* kTransitionFromLeft = "fromLeft";
inline constexpr const char* kTransitionFromTop = "fromTop";
inline constexpr const char* kTransitionFromBottom = "fromBottom";

// A value an animation moves between: a number, a path or a transform.
class AnimationValue {
 public:
  enum class Kind { kNone, kNumber, kPath, kTransform };
  AnimationValue() = default;
  AnimationValue(double number) : kind_(Kind::kNumber), number_(number) {}
  AnimationValue(CGPathRef path);
  AnimationValue(const CATransform3D& transform) : kind_(Kind::kTransform), transform_(transform) {}
  AnimationValue(const AnimationValue& other);
  AnimationValue& operator=(const AnimationValue& other);
  ~AnimationValue();

  Kind kind() const { return kind_; }
  double number() const { return number_; }
  CGPathRef path() const { return path_; }
  const CATransform3D& transform() const { return transform_; }

 private:
  Kind kind_ = Kind::kNone;
  double number_ = 0;
  CGPathRef path_ = nullptr;  // retained
  CATransform3D transform_{};
};

class Animation : public NS::Referencing<Animation> {
 public:
  virtual const char* className() const { return "CAAnimation"; }
  // A copy with one reference for the caller; layers keep copies.
  virtual Animation* copy() const = 0;

  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }
  // Empty: linear timing.
  const std::string& timingFunction() const { return timing_; }
  void setTimingFunction(const char* name) { timing_ = name ? name : ""; }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool remove) { removedOnCompletion_ = remove; }
  // Media time at which the layer started it (set when it is added).
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t) { beginTime_ = t; }

 protected:
  Animation() = default;
  double duration_ = 0.25;
  std::string timing_;
  bool removedOnCompletion_ = true;
  double beginTime_ = 0;

  void copyTimingFrom(const Animation& other) {
    duration_ = other.duration_;
    timing_ = other.timing_;
    removedOnCompletion_ = other.removedOnCompletion_;
    beginTime_ = other.beginTime_;
  }
};

class PropertyAnimation : public Animation {
 public:
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(const char* keyPath) { keyPath_ = keyPath ? keyPath : ""; }

 protected:
  std::string keyPath_;
};

class BasicAnimation : public PropertyAnimation {
 public:
  static BasicAnimation* animation(const char* keyPath);  // one reference for the caller
  const char* className() const override { return "CABasicAnimation"; }
  Animation* copy() const override;

  const AnimationValue& fromValue() const { return from_; }
  const AnimationValue& toValue() const { return to_; }
  void setFromValue(const AnimationValue& v) { from_ = v; }
  void setToValue(const AnimationValue& v) { to_ = v; }

 private:
  AnimationValue from_, to_;
};

class KeyframeAnimation : public PropertyAnimation {
 public:
  static KeyframeAnimation* animation(const char* keyPath);  // one reference for the caller
  const char* className() const override { return "CAKeyframeAnimation"; }
  Animation* copy() const override;

  const std::vector<AnimationValue>& values() const { return values_; }
  const std::vector<double>& keyTimes() const { return keyTimes_; }
  void setValues(std::vector<AnimationValue> v) { values_ = std::move(v); }
  void setKeyTimes(std::vector<double> t) { keyTimes_ = std::move(t); }

 private:
  std::vector<AnimationValue> values_;
  std::vector<double> keyTimes_;
};

// A transition of whatever the layer shows next.
class Transition : public Animation {
 public:
  static Transition* animation();  // one reference for the caller
  const char* className() const override { return "CATransition"; }
  Animation* copy() const override;

  const std::string& type() const { return type_; }
  const std::string& subtype() const { return subtype_; }
  void setType(const char* t) { type_ = t ? t : ""; }
  void setSubtype(const char* s) { subtype_ = s ? s : ""; }

 private:
  std::string type_ = kTransitionFade;
  std::string subtype_;
};

// Implicit transactions: begin and commit nest per thread. A completion
// block runs on the main queue once every animation added inside the
// outermost transaction has had its time.
class Transaction {
 public:
  static void begin();
  static void commit();
  static void setDisableActions(bool disable);
  static bool disableActions();
  static void setCompletionBlock(std::function<void()> block);
};

}  // namespace CA
