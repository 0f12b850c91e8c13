// Audio-server helpers of the application taps: aggregate descriptions and
// tap UIDs.
#pragma once
#include <CoreAudio/AudioHardware.h>

#include <string>

namespace qrb::app_tap {

// {"name", "uid", "private", "taps": [{"uid": tapUID, "drift": true}]}; the
// caller releases it.
CFDictionaryRef NewAggregateDescription(const std::string& name, const std::string& uid, bool isPrivate,
                                        CFStringRef tapUID);

// Reads a tap's UID (a string reference the caller releases). The status of
// the read, or the bad-object status when it gave no string.
OSStatus ReadTapUID(AudioObjectID tap, CFStringRef* uid);

}  // namespace qrb::app_tap
