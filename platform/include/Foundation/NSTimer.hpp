// Timers on the main run loop: a timer added to the main run loop fires on
// the main queue every interval (once unless repeating) until invalidated.
#pragma once
#include <Foundation/Foundation.hpp>

#include <atomic>
#include <functional>

namespace NS {

inline constexpr const char* RunLoopCommonModes = "kCFRunLoopCommonModes";

class Timer : public Referencing<Timer> {
 public:
  // A new timer (one reference for the caller), not yet scheduled.
  static Timer* create(TimeInterval interval, bool repeats, std::function<void(Timer*)> block);
  TimeInterval timeInterval() const { return interval_; }
  bool isValid() const { return valid_.load(); }
  // Stops the timer; the run loop drops its reference.
  void invalidate() { valid_ = false; }
  // Runs the timer's block now.
  void fire();

 private:
  friend class RunLoop;
  Timer(TimeInterval interval, bool repeats, std::function<void(Timer*)> block)
      : interval_(interval), repeats_(repeats), block_(std::move(block)) {}
  TimeInterval interval_;
  bool repeats_;
  std::function<void(Timer*)> block_;
  std::atomic<bool> valid_{true};
};

class RunLoop {
 public:
  static RunLoop* mainRunLoop();
  // The run loop keeps a reference until the timer is invalidated.
  void addTimer(Timer* timer, const char* mode);
};

}  // namespace NS
