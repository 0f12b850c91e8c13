// The test controls of sim/videotoolbox.h as the sessions read them.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <cstddef>

namespace qrb::vt {

bool HardwareAvailable();
// The status a refused property gets, else noErr.
OSStatus PropertyRefusal(CFStringRef key);
// True when this frame is to come out dropped (counts one down).
bool TakeDroppedFrame();
// The status the next CompleteFrames fails with (once), else noErr.
OSStatus TakeCompleteFramesFailure();

// The status the next decoded picture fails with (counts one down), else noErr.
OSStatus TakeDecodedPictureFailure();
// True when the next pixel buffer allocation is to fail (counts one down).
bool TakeAllocationFailure();

extern std::atomic<size_t> live_sessions;
extern std::atomic<size_t> live_decompression_sessions;

}  // namespace qrb::vt
