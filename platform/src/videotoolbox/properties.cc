#include "properties.h"

#include <VideoToolbox/VTCompressionProperties.h>
#include <VideoToolbox/VTErrors.h>

#include <cmath>

namespace qrb::vt {
namespace {

bool IsBoolean(CFTypeRef v) { return v && CFGetTypeID(v) == CFBooleanGetTypeID(); }

bool ReadNumber(CFTypeRef v, double* out) {
  return v && CFGetTypeID(v) == CFNumberGetTypeID() &&
         CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberDoubleType, out) && std::isfinite(*out);
}

CFStringRef ProfileConstant(CFTypeRef v, codecs::EncoderCodec codec) {
  if (!v || CFGetTypeID(v) != CFStringGetTypeID()) return nullptr;
  const CFStringRef h264[] = {kVTProfileLevel_H264_Baseline_AutoLevel, kVTProfileLevel_H264_Main_AutoLevel,
                              kVTProfileLevel_H264_High_AutoLevel};
  if (codec == codecs::EncoderCodec::kHevc)
    return CFEqual(v, kVTProfileLevel_HEVC_Main_AutoLevel) ? kVTProfileLevel_HEVC_Main_AutoLevel : nullptr;
  for (CFStringRef p : h264)
    if (CFEqual(v, p)) return p;
  return nullptr;
}

CFNumberRef Number(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }

}  // namespace

OSStatus SetProperty(Properties* props, codecs::EncoderCodec codec, CFStringRef key, CFTypeRef value) {
  double number = 0;
  if (CFEqual(key, kVTCompressionPropertyKey_RealTime) ||
      CFEqual(key, kVTCompressionPropertyKey_AllowFrameReordering)) {
    if (!IsBoolean(value)) return kVTParameterErr;
    bool on = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    (CFEqual(key, kVTCompressionPropertyKey_RealTime) ? props->real_time : props->allow_frame_reordering) = on;
    return noErr;
  }
  if (CFEqual(key, kVTCompressionPropertyKey_AverageBitRate)) {
    if (!ReadNumber(value, &number) || number < 0 || number > 1e10) return kVTParameterErr;
    props->average_bit_rate = std::llround(number);
    return noErr;
  }
  if (CFEqual(key, kVTCompressionPropertyKey_ExpectedFrameRate)) {
    if (!ReadNumber(value, &number) || number < 0 || number > 1000) return kVTParameterErr;
    props->expected_frame_rate = number;
    return noErr;
  }
  if (CFEqual(key, kVTCompressionPropertyKey_MaxKeyFrameInterval)) {
    if (!ReadNumber(value, &number) || number < 0 || number > 1e6) return kVTParameterErr;
    props->max_key_frame_interval = std::llround(number);
    return noErr;
  }
  if (CFEqual(key, kVTCompressionPropertyKey_ProfileLevel)) {
    CFStringRef profile = ProfileConstant(value, codec);
    if (!profile) return kVTParameterErr;
    props->profile_level = profile;
    return noErr;
  }
  if (CFEqual(key, kVTCompressionPropertyKey_UsingHardwareAcceleratedVideoEncoder)) return kVTPropertyReadOnlyErr;
  return kVTPropertyNotSupportedErr;
}

CFTypeRef CopyProperty(const Properties& props, bool hardware, CFStringRef key, OSStatus* status) {
  *status = noErr;
  auto boolean = [](bool v) -> CFTypeRef { return v ? kCFBooleanTrue : kCFBooleanFalse; };
  if (CFEqual(key, kVTCompressionPropertyKey_UsingHardwareAcceleratedVideoEncoder)) return boolean(hardware);
  if (CFEqual(key, kVTCompressionPropertyKey_RealTime)) return boolean(props.real_time);
  if (CFEqual(key, kVTCompressionPropertyKey_AllowFrameReordering)) return boolean(props.allow_frame_reordering);
  if (CFEqual(key, kVTCompressionPropertyKey_AverageBitRate)) return Number(props.average_bit_rate);
  if (CFEqual(key, kVTCompressionPropertyKey_MaxKeyFrameInterval)) return Number(props.max_key_frame_interval);
  if (CFEqual(key, kVTCompressionPropertyKey_ExpectedFrameRate))
    return CFNumberCreate(nullptr, kCFNumberDoubleType, &props.expected_frame_rate);
  if (CFEqual(key, kVTCompressionPropertyKey_ProfileLevel) && props.profile_level) return CFRetain(props.profile_level);
  *status = kVTPropertyNotSupportedErr;
  return nullptr;
}

codecs::EncoderSettings SettingsFor(const Properties& props, codecs::EncoderCodec codec, int width, int height) {
  codecs::H264Profile profile = codecs::H264Profile::kHigh;
  if (props.profile_level == kVTProfileLevel_H264_Main_AutoLevel) profile = codecs::H264Profile::kMain;
  if (props.profile_level == kVTProfileLevel_H264_Baseline_AutoLevel) profile = codecs::H264Profile::kBaseline;
  int fps = props.expected_frame_rate >= 1 ? static_cast<int>(std::lround(props.expected_frame_rate)) : 30;
  return codecs::EncoderSettings{.codec = codec,
                                 .width = width,
                                 .height = height,
                                 .fps = fps,
                                 .key_interval = static_cast<int>(props.max_key_frame_interval),
                                 .bit_rate = props.average_bit_rate,
                                 .real_time = props.real_time,
                                 .h264_profile = profile};
}

}  // namespace qrb::vt
