// CMTime: a rational time value/timescale with validity and infinity flags.
#pragma once
#include <CoreMedia/CMBase.h>

CF_EXTERN_C_BEGIN

typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef int64_t CMTimeEpoch;
typedef uint32_t CMTimeFlags;
enum {
  kCMTimeFlags_Valid = 1u << 0,
  kCMTimeFlags_HasBeenRounded = 1u << 1,
  kCMTimeFlags_PositiveInfinity = 1u << 2,
  kCMTimeFlags_NegativeInfinity = 1u << 3,
  kCMTimeFlags_Indefinite = 1u << 4,
};

typedef struct {
  CMTimeValue value;
  CMTimeScale timescale;
  CMTimeFlags flags;
  CMTimeEpoch epoch;
} CMTime;

typedef uint32_t CMTimeRoundingMethod;
enum {
  kCMTimeRoundingMethod_RoundHalfAwayFromZero = 1,
  kCMTimeRoundingMethod_RoundTowardZero = 2,
  kCMTimeRoundingMethod_RoundAwayFromZero = 3,
  kCMTimeRoundingMethod_QuickTime = 4,
  kCMTimeRoundingMethod_RoundTowardPositiveInfinity = 5,
  kCMTimeRoundingMethod_RoundTowardNegativeInfinity = 6,
  kCMTimeRoundingMethod_Default = kCMTimeRoundingMethod_RoundHalfAwayFromZero,
};

CF_EXPORT const CMTime kCMTimeInvalid;
CF_EXPORT const CMTime kCMTimeZero;
CF_EXPORT const CMTime kCMTimePositiveInfinity;

#define CMTIME_IS_VALID(t) ((Boolean)(((t).flags & kCMTimeFlags_Valid) != 0))
#define CMTIME_IS_INVALID(t) (!CMTIME_IS_VALID(t))
#define CMTIME_IS_NUMERIC(t)                                                                                    \
  ((Boolean)(((t).flags & (kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity | \
                           kCMTimeFlags_Indefinite)) == kCMTimeFlags_Valid))

// A valid time value/timescale; a timescale of 0 or less gives an invalid time.
CF_EXPORT CMTime CMTimeMake(int64_t value, int32_t timescale);
CF_EXPORT CMTime CMTimeMakeWithSeconds(double seconds, int32_t preferred_timescale);
CF_EXPORT double CMTimeGetSeconds(CMTime time);
// The same time in `new_timescale`, rounded as asked; a result out of range
// becomes an infinity, a non-numeric time is returned unchanged.
CF_EXPORT CMTime CMTimeConvertScale(CMTime time, int32_t new_timescale, CMTimeRoundingMethod method);
// -1, 0 or 1; invalid times are equal to each other and less than any other.
CF_EXPORT int32_t CMTimeCompare(CMTime time1, CMTime time2);
CF_EXPORT CMTime CMTimeAdd(CMTime lhs, CMTime rhs);

CF_EXTERN_C_END
