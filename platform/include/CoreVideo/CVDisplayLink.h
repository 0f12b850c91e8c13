// Display links: a thread per running link that calls its output callback
// once per refresh of the link's display, with the time stamp of the coming
// refresh (host time on the Mach clock, the refresh period in video time).
#pragma once
#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreVideo/CVBase.h>
#include <CoreVideo/CVReturn.h>

CF_EXTERN_C_BEGIN

typedef struct __CVDisplayLink* CVDisplayLinkRef;

typedef struct CVSMPTETime {
  int16_t subframes;
  int16_t subframeDivisor;
  uint32_t counter;
  uint32_t type;
  uint32_t flags;
  int16_t hours;
  int16_t minutes;
  int16_t seconds;
  int16_t frames;
} CVSMPTETime;

typedef struct CVTimeStamp {
  uint32_t version;
  int32_t videoTimeScale;
  int64_t videoTime;
  uint64_t hostTime;
  double rateScalar;
  int64_t videoRefreshPeriod;
  CVSMPTETime smpteTime;
  uint64_t flags;
  uint64_t reserved;
} CVTimeStamp;

enum : uint64_t {
  kCVTimeStampVideoTimeValid = 1u << 0,
  kCVTimeStampHostTimeValid = 1u << 1,
  kCVTimeStampSMPTETimeValid = 1u << 2,
  kCVTimeStampVideoRefreshPeriodValid = 1u << 3,
  kCVTimeStampRateScalarValid = 1u << 4,
};

typedef CVReturn (*CVDisplayLinkOutputCallback)(CVDisplayLinkRef displayLink, const CVTimeStamp* inNow,
                                                const CVTimeStamp* inOutputTime, CVOptionFlags flagsIn,
                                                CVOptionFlags* flagsOut, void* displayLinkContext);

// kCVReturnInvalidDisplay for a display that is not online.
CVReturn CVDisplayLinkCreateWithCGDisplay(CGDirectDisplayID displayID, CVDisplayLinkRef* displayLinkOut);
CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef displayLink, CVDisplayLinkOutputCallback callback,
                                        void* userInfo);
CVReturn CVDisplayLinkSetCurrentCGDisplay(CVDisplayLinkRef displayLink, CGDirectDisplayID displayID);
CGDirectDisplayID CVDisplayLinkGetCurrentCGDisplay(CVDisplayLinkRef displayLink);
CVReturn CVDisplayLinkStart(CVDisplayLinkRef displayLink);
// Once it returns no callback runs any more (unless called from the callback).
CVReturn CVDisplayLinkStop(CVDisplayLinkRef displayLink);
Boolean CVDisplayLinkIsRunning(CVDisplayLinkRef displayLink);
CVDisplayLinkRef CVDisplayLinkRetain(CVDisplayLinkRef displayLink);
// The last release stops the link.
void CVDisplayLinkRelease(CVDisplayLinkRef displayLink);

// A length of video time: value / scale seconds.
typedef struct CVTime {
  int64_t timeValue;
  int32_t timeScale;
  int32_t flags;
} CVTime;
enum { kCVTimeIsIndefinite = 1 << 0 };

// A link on the main display (display_link_periods.cc); the link follows
// whatever display CVDisplayLinkSetCurrentCGDisplay gives it later.
CVReturn CVDisplayLinkCreateWithActiveCGDisplays(CVDisplayLinkRef* displayLinkOut);
// The refresh period of the link's display as measured (seconds; 0 when
// unknown) and as the display's mode states it.
double CVDisplayLinkGetActualOutputVideoRefreshPeriod(CVDisplayLinkRef displayLink);
CVTime CVDisplayLinkGetNominalOutputVideoRefreshPeriod(CVDisplayLinkRef displayLink);

CF_EXTERN_C_END
