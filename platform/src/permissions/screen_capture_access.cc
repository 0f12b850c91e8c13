#include <CoreGraphics/CGWindow.h>
#include <sim/permissions.h>

#include <atomic>

namespace {
std::atomic<bool> answer{true};
std::atomic<int> granted{-1};  // -1: never asked
}  // namespace

extern "C" bool CGPreflightScreenCaptureAccess(void) { return granted.load() == 1; }

extern "C" bool CGRequestScreenCaptureAccess(void) {
  int expected = -1;
  granted.compare_exchange_strong(expected, answer.load() ? 1 : 0);
  return granted.load() == 1;
}

namespace sim::permissions {
void SetScreenCaptureAnswer(bool allow) { answer = allow; }
void ResetScreenCaptureAccess() { granted = -1; }
}  // namespace sim::permissions
