// Frame trace: nanosecond records of what happens to each frame on its way
// through the video plug-ins of one process, written into one shared record
// file per process while an outside collector's time window is open.
//
// Each plug-in that compiles this source has its own trace state (the library
// is built with hidden symbols); all of them map the same "<dir>/<pid>.bin"
// and claim record slots from its one shared count.
#pragma once
#include <cstddef>
#include <cstdint>

// Directory of the trace files; unset means tracing is off.
inline constexpr const char* kQrbFrameTraceDirVariable = "QRB_FRAME_TRACE_DIR";

// Control file "<dir>/control", written by the collector.
inline constexpr size_t kQrbTraceControlSize = 4096;
inline constexpr size_t kQrbTraceControlStartOffset = 0;  // u64 startNs
inline constexpr size_t kQrbTraceControlEndOffset = 8;    // u64 endNs

// Record file "<dir>/<pid>.bin": a 64-byte header whose first u64 counts the
// records claimed, then kQrbTraceRecordCapacity records of 64 bytes.
inline constexpr size_t kQrbTraceHeaderSize = 64;
inline constexpr uint64_t kQrbTraceRecordCapacity = 262144;
inline constexpr size_t kQrbTraceFileSize = 16777280;

struct QrbTraceRecord {
  uint64_t timeNs;
  uint64_t threadId;
  uint64_t code;
  uint64_t a;
  uint64_t b;
  uint64_t c;
  uint64_t d;
  uint64_t e;
};
static_assert(sizeof(QrbTraceRecord) == 64, "trace records are 64 bytes");
static_assert(kQrbTraceHeaderSize + kQrbTraceRecordCapacity * sizeof(QrbTraceRecord) == kQrbTraceFileSize,
              "record file layout");

// Event codes; a value an event does not use is 0.
enum QrbTraceCode : uint64_t {
  kQrbTraceVideoSlotPublished = 10,      // slot generation, slot surface, provider
  kQrbTraceVideoRenderBegin = 11,        // next generation, slot surface
  kQrbTraceVideoRenderEnd = 12,          // frame counter + 1 after the call, slot surface
  kQrbTraceVideoSlotFinished = 13,       // slot gen, surface, provider gen, slot epoch, epoch
  kQrbTraceVideoSlotNotPublished = 14,   // slot gen, surface, provider gen, visible, gate closed
  kQrbTraceVideoDirectConverted = 16,    // slot gen, surface, GPU start ns, GPU end ns
  kQrbTraceTransportSent = 20,           // generation, surface, sequence, token hash
  kQrbTraceTransportValidated = 21,      // generation, surface, sequence, token hash
  kQrbTraceTransportDelivered = 22,      // generation, surface, sequence, token hash
  kQrbTraceProviderFramePublished = 30,  // generation, surface, provider
  kQrbTraceComposeBaseTaken = 40,        // base gen, base surface, base provider
  kQrbTraceComposeNoSlot = 41,           // base gen, base surface
  kQrbTraceComposeSubmitted = 42,        // output gen, output surface, base gen, base provider
  kQrbTraceComposeCompleted = 43,        // output gen, output surface, base gen, GPU start, GPU end
  kQrbTraceCommittedPublished = 44,      // committed gen, program gen, surface, token
  kQrbTraceReservationGranted = 45,      // output gen, surface, token
  kQrbTraceTransitionBegan = 46,         // token, transaction, duration ms, type
  kQrbTraceTransitionEnded = 47,         // output gen, token, transaction, duration ms
  kQrbTraceDisplayTick = 50,             // presentation, target ns, target presentation ns, window, display
  kQrbTracePresentCopyEncoded = 51,      // frame gen, source surface, presentation, provider
  kQrbTracePresentCopyCompleted = 52,    // frame gen, presentation, GPU start, GPU end
  kQrbTraceDrawablePresented = 53,       // frame gen, presentation, presented ns
  kQrbTraceDrawablePresentRequested = 54,// frame gen, presentation, target ns, planned ns
  kQrbTraceCommandBufferScheduled = 55,  // frame gen, presentation, target ns, planned ns
  kQrbTraceSharedEventSignalled = 56,    // frame gen, presentation, event value
  kQrbTraceDisplayLinkMoving = 57,       // presentation, current display, new display
  kQrbTraceDisplayLinkMoved = 58,        // presentation, previous display, new display, result
  kQrbTraceNextDrawableAsked = 59,       // presentation, provider gen
  kQrbTraceNextDrawableAnswered = 60,    // presentation, provider gen, obtained
  kQrbTraceReaderHoldTaken = 61,         // provider, surface, provider gen, count after
  kQrbTraceReaderHoldReleased = 62,      // provider, surface, provider gen, count left
  kQrbTraceWriteClaimRefused = 63,       // provider, surface, provider gen, readers, already claimed
  kQrbTraceLayerSlotShown = 64,          // frame gen, presentation, display, surface shown
};

// True once this plug-in's record file is mapped. Builds the trace state on
// first use. Lets callers skip work whose only purpose is a trace record.
bool QrbTraceEnabled();

// Records one event when tracing is on and now is inside the collector's
// window. Takes no lock, allocates nothing, and makes no system call other
// than reading the clock and (once per thread) the thread id.
void QrbTrace(uint64_t code, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0, uint64_t e = 0);

// The trace clock: mach_absolute_time converted to nanoseconds.
uint64_t QrbTraceNowNs();

// An object's identity value in trace records: its address.
inline uint64_t QrbTraceIdentity(const void* object) { return reinterpret_cast<uintptr_t>(object); }
