// Shared pieces of the VideoToolbox tests: sessions, a moving test pattern in
// '420v' pixel buffers, and a collector of the output callbacks.
#pragma once
#include <VideoToolbox/VideoToolbox.h>
#include <gtest/gtest.h>
#include <qrb_test/process.h>
#include <sim/videotoolbox.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt_test {

struct Output {
  intptr_t frame;  // the frame reference given to EncodeFrame
  OSStatus status;
  VTEncodeInfoFlags flags;
  std::thread::id thread;
  CMTime pts{}, duration{};
  bool key = false;
  std::vector<uint8_t> data{};              // length-prefixed NAL units
  CMFormatDescriptionRef format = nullptr;  // retained
};

class Collector {
 public:
  ~Collector() {
    for (Output& o : outputs_)
      if (o.format) CFRelease(o.format);
  }
  static void Callback(void* refcon, void* frame, OSStatus status, VTEncodeInfoFlags flags, CMSampleBufferRef sample) {
    Output o{.frame = reinterpret_cast<intptr_t>(frame),
             .status = status,
             .flags = flags,
             .thread = std::this_thread::get_id()};
    if (sample) {
      o.pts = CMSampleBufferGetPresentationTimeStamp(sample);
      o.duration = CMSampleBufferGetDuration(sample);
      CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, false);
      auto first = attachments && CFArrayGetCount(attachments) > 0
                       ? static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(attachments, 0))
                       : nullptr;
      o.key = !first || !CFDictionaryContainsKey(first, kCMSampleAttachmentKey_NotSync);
      CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sample);
      o.data.resize(CMBlockBufferGetDataLength(block));
      CMBlockBufferCopyDataBytes(block, 0, o.data.size(), o.data.data());
      o.format = CMSampleBufferGetFormatDescription(sample);
      if (o.format) CFRetain(o.format);
    }
    auto* self = static_cast<Collector*>(refcon);
    std::lock_guard lock(self->mutex_);
    self->outputs_.push_back(std::move(o));
  }
  std::vector<Output>& outputs() { return outputs_; }
  size_t count() {
    std::lock_guard lock(mutex_);
    return outputs_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Output> outputs_;
};

inline CFDictionaryRef Spec(CFStringRef key, CFBooleanRef value) {
  const void* keys[] = {key};
  const void* values[] = {value};
  return CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

inline CFNumberRef Number(int64_t v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }

inline void SetNumber(VTCompressionSessionRef s, CFStringRef key, int64_t v) {
  CFNumberRef n = Number(v);
  EXPECT_EQ(VTSessionSetProperty(s, key, n), noErr);
  CFRelease(n);
}

// A session set up as the video encoder sets one up: real time, no
// reordering, bit rate, frame rate, key-frame interval, profile.
inline VTCompressionSessionRef MakeSession(CMVideoCodecType codec, int width, int height, int fps, int key_interval,
                                           Collector* collector, bool real_time = true) {
  CFDictionaryRef spec = Spec(kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder, kCFBooleanTrue);
  VTCompressionSessionRef s = nullptr;
  EXPECT_EQ(VTCompressionSessionCreate(nullptr, width, height, codec, spec, nullptr, nullptr, &Collector::Callback,
                                       collector, &s),
            noErr);
  CFRelease(spec);
  if (!s) return nullptr;
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_RealTime, real_time ? kCFBooleanTrue : kCFBooleanFalse),
            noErr);
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_AllowFrameReordering, kCFBooleanFalse), noErr);
  SetNumber(s, kVTCompressionPropertyKey_AverageBitRate, 4000000);
  SetNumber(s, kVTCompressionPropertyKey_ExpectedFrameRate, fps);
  SetNumber(s, kVTCompressionPropertyKey_MaxKeyFrameInterval, key_interval);
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_ProfileLevel,
                                 codec == kCMVideoCodecType_HEVC ? kVTProfileLevel_HEVC_Main_AutoLevel
                                                                 : kVTProfileLevel_H264_High_AutoLevel),
            noErr);
  return s;
}

// Luma of the pattern: a diagonal ramp moving 8 pixels per frame and a
// bright box moving down.
inline uint8_t PatternLuma(int x, int y, int frame) {
  int box_y = (frame * 6) % 600;
  if (x >= 200 && x < 328 && y >= box_y && y < box_y + 96) return 235;
  return static_cast<uint8_t>(16 + ((x + y / 2 + frame * 8) % 512) * 200 / 512);
}

// Chroma of the pattern at chroma sample (x, y) of a w x h picture: Cb a
// horizontal ramp, Cr a vertical one.
inline uint8_t PatternCb(int x, int w) { return static_cast<uint8_t>(64 + x * 128 / (w / 2)); }
inline uint8_t PatternCr(int y, int h) { return static_cast<uint8_t>(192 - y * 128 / (h / 2)); }

inline void FillPattern(CVPixelBufferRef pixels, int frame) {
  ASSERT_EQ(CVPixelBufferLockBaseAddress(pixels, 0), kCVReturnSuccess);
  auto* luma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0));
  auto* chroma = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1));
  size_t ls = CVPixelBufferGetBytesPerRowOfPlane(pixels, 0), cs = CVPixelBufferGetBytesPerRowOfPlane(pixels, 1);
  int w = static_cast<int>(CVPixelBufferGetWidth(pixels)), h = static_cast<int>(CVPixelBufferGetHeight(pixels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) luma[y * ls + x] = PatternLuma(x, y, frame);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      chroma[y * cs + 2 * x] = PatternCb(x, w);
      chroma[y * cs + 2 * x + 1] = PatternCr(y, h);
    }
  CVPixelBufferUnlockBaseAddress(pixels, 0);
}

// Noise that no encoder compresses well, for rate-control checks.
inline void FillNoise(CVPixelBufferRef pixels, uint32_t seed) {
  ASSERT_EQ(CVPixelBufferLockBaseAddress(pixels, 0), kCVReturnSuccess);
  for (size_t plane = 0; plane < 2; ++plane) {
    auto* p = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, plane));
    size_t bytes = CVPixelBufferGetBytesPerRowOfPlane(pixels, plane) * CVPixelBufferGetHeightOfPlane(pixels, plane);
    for (size_t i = 0; i < bytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = static_cast<uint8_t>(16 + (seed >> 24) % 220);
    }
  }
  CVPixelBufferUnlockBaseAddress(pixels, 0);
}

// A pattern frame from the session's pool.
inline CVPixelBufferRef PatternFrame(VTCompressionSessionRef s, int frame) {
  CVPixelBufferRef pixels = nullptr;
  EXPECT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, VTCompressionSessionGetPixelBufferPool(s), &pixels),
            kCVReturnSuccess);
  if (pixels) FillPattern(pixels, frame);
  return pixels;
}

inline OSStatus Encode(VTCompressionSessionRef s, int frame, CMTime pts, CMTime duration, bool force_key) {
  CVPixelBufferRef pixels = PatternFrame(s, frame);
  CFDictionaryRef props = force_key ? Spec(kVTEncodeFrameOptionKey_ForceKeyFrame, kCFBooleanTrue) : nullptr;
  OSStatus status = VTCompressionSessionEncodeFrame(s, pixels, pts, duration, props,
                                                    reinterpret_cast<void*>(static_cast<intptr_t>(frame)), nullptr);
  if (props) CFRelease(props);
  CVPixelBufferRelease(pixels);
  return status;
}

// The output of a command (stdout), for the ffmpeg tools.
inline std::string Run(const std::string& command) { return qrb_test::run_shell(command).out; }

}  // namespace vt_test
