// A compression session's settable properties, checked and stored.
#pragma once
#include <CoreFoundation/CFRuntime.h>

#include <cstdint>

#include "../codecs/encoder_settings.h"

namespace qrb::vt {

struct Properties {
  bool real_time = false;
  bool allow_frame_reordering = true;  // allowed, never used: no B-frames are made
  int64_t average_bit_rate = 0;
  double expected_frame_rate = 0;
  int64_t max_key_frame_interval = 0;
  CFStringRef profile_level = nullptr;  // one of the constant profile levels
};

// Stores `value` under `key` for a session of `codec`; a VideoToolbox status.
OSStatus SetProperty(Properties* props, codecs::EncoderCodec codec, CFStringRef key, CFTypeRef value);
// A new reference to the value under `key`, or a status in `*status`.
CFTypeRef CopyProperty(const Properties& props, bool hardware, CFStringRef key, OSStatus* status);
// The encoder settings the properties give.
codecs::EncoderSettings SettingsFor(const Properties& props, codecs::EncoderCodec codec, int width, int height);

}  // namespace qrb::vt
