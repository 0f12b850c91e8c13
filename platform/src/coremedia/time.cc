// CMTime arithmetic in 128-bit integers, so conversions never overflow midway.
#include <CoreMedia/CMTime.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr CMTime MakeTime(CMTimeValue value, CMTimeScale scale, CMTimeFlags flags) { return {value, scale, flags, 0}; }

// numerator / denominator (denominator > 0) rounded as asked.
__int128 Divide(__int128 numerator, __int128 denominator, CMTimeRoundingMethod method) {
  __int128 quotient = numerator / denominator;
  __int128 remainder = numerator % denominator;
  if (remainder == 0) return quotient;
  bool negative = numerator < 0;
  switch (method) {
    case kCMTimeRoundingMethod_RoundTowardZero:
      return quotient;
    case kCMTimeRoundingMethod_RoundAwayFromZero:
      return negative ? quotient - 1 : quotient + 1;
    case kCMTimeRoundingMethod_RoundTowardPositiveInfinity:
      return negative ? quotient : quotient + 1;
    case kCMTimeRoundingMethod_RoundTowardNegativeInfinity:
      return negative ? quotient - 1 : quotient;
    default: {  // half away from zero (QuickTime rounding is treated the same)
      __int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
      if (twice < denominator) return quotient;
      return negative ? quotient - 1 : quotient + 1;
    }
  }
}

bool IsInfinite(CMTime t) { return t.flags & (kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity); }

}  // namespace

extern "C" {

const CMTime kCMTimeInvalid = MakeTime(0, 0, 0);
const CMTime kCMTimeZero = MakeTime(0, 1, kCMTimeFlags_Valid);
const CMTime kCMTimePositiveInfinity = MakeTime(0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity);

CMTime CMTimeMake(int64_t value, int32_t timescale) {
  return timescale > 0 ? MakeTime(value, timescale, kCMTimeFlags_Valid) : kCMTimeInvalid;
}

CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferred_timescale) {
  if (preferred_timescale <= 0 || std::isnan(seconds)) return kCMTimeInvalid;
  double value = std::round(seconds * preferred_timescale);
  if (value >= 9.2e18) return kCMTimePositiveInfinity;
  if (value <= -9.2e18) return MakeTime(0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity);
  return MakeTime(static_cast<CMTimeValue>(value), preferred_timescale, kCMTimeFlags_Valid);
}

double CMTimeGetSeconds(CMTime time) {
  if (!CMTIME_IS_VALID(time) || (time.flags & kCMTimeFlags_Indefinite)) return std::nan("");
  if (time.flags & kCMTimeFlags_PositiveInfinity) return std::numeric_limits<double>::infinity();
  if (time.flags & kCMTimeFlags_NegativeInfinity) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(time.value) / time.timescale;
}

CMTime CMTimeConvertScale(CMTime time, int32_t new_timescale, CMTimeRoundingMethod method) {
  if (!CMTIME_IS_NUMERIC(time) || new_timescale <= 0) return CMTIME_IS_NUMERIC(time) ? kCMTimeInvalid : time;
  if (time.timescale == new_timescale) return time;
  __int128 value = Divide(static_cast<__int128>(time.value) * new_timescale, time.timescale, method);
  if (value > std::numeric_limits<int64_t>::max()) return kCMTimePositiveInfinity;
  if (value < std::numeric_limits<int64_t>::min())
    return MakeTime(0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity);
  bool exact = static_cast<__int128>(value) * time.timescale == static_cast<__int128>(time.value) * new_timescale;
  CMTime out = MakeTime(static_cast<CMTimeValue>(value), new_timescale, time.flags);
  if (!exact) out.flags |= kCMTimeFlags_HasBeenRounded;
  out.epoch = time.epoch;
  return out;
}

int32_t CMTimeCompare(CMTime a, CMTime b) {
  bool va = CMTIME_IS_VALID(a), vb = CMTIME_IS_VALID(b);
  if (!va || !vb) return va == vb ? 0 : (va ? 1 : -1);
  auto rank = [](CMTime t) { return (t.flags & kCMTimeFlags_NegativeInfinity) ? -1 : IsInfinite(t) ? 1 : 0; };
  if (rank(a) != rank(b) || rank(a) != 0) return rank(a) < rank(b) ? -1 : rank(a) > rank(b) ? 1 : 0;
  if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
  __int128 lhs = static_cast<__int128>(a.value) * b.timescale, rhs = static_cast<__int128>(b.value) * a.timescale;
  return lhs < rhs ? -1 : lhs > rhs ? 1 : 0;
}

CMTime CMTimeAdd(CMTime lhs, CMTime rhs) {
  if (!CMTIME_IS_NUMERIC(lhs) || !CMTIME_IS_NUMERIC(rhs)) {
    if (!CMTIME_IS_VALID(lhs) || !CMTIME_IS_VALID(rhs)) return kCMTimeInvalid;
    return IsInfinite(lhs) ? lhs : rhs;
  }
  if (lhs.timescale == rhs.timescale) return CMTimeMake(lhs.value + rhs.value, lhs.timescale);
  // The common timescale when it fits, else the finer of the two (rounded).
  int64_t lcm = std::lcm(int64_t{lhs.timescale}, int64_t{rhs.timescale});
  int32_t scale =
      lcm <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(lcm) : std::max(lhs.timescale, rhs.timescale);
  CMTime a = CMTimeConvertScale(lhs, scale, kCMTimeRoundingMethod_Default);
  CMTime b = CMTimeConvertScale(rhs, scale, kCMTimeRoundingMethod_Default);
  CMTime sum = CMTimeMake(a.value + b.value, scale);
  sum.flags |= (a.flags | b.flags) & kCMTimeFlags_HasBeenRounded;
  return sum;
}

}  // extern "C"
