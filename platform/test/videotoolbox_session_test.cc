// Compression session behaviour beyond the bitstream: the hardware answer,
// properties, the pixel buffer pool, CompleteFrames, dropped frames and the
// end of a session.
#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <IOSurface/IOSurface.h>

#include "vt_test_support.h"

namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override { qrb_vt_reset(); }
  void TearDown() override { qrb_vt_reset(); }
};

struct HardwareCase {
  const char* name;
  bool available;
  CFStringRef key;  // NULL: no encoderSpecification dictionary
  CFBooleanRef value;
  OSStatus create;
  bool hardware;
};

TEST_F(SessionTest, AnswersHardwareWhenHardwareIsAskedFor) {
  const HardwareCase cases[] = {
      {"require", true, kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder, kCFBooleanTrue, noErr,
       true},
      {"disable", true, kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder, kCFBooleanFalse, noErr,
       false},
      {"default", true, nullptr, nullptr, noErr, true},
      {"require, none there", false, kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder,
       kCFBooleanTrue, kVTCouldNotFindVideoEncoderErr, false},
      {"default, none there", false, nullptr, nullptr, noErr, false},
  };
  for (const HardwareCase& c : cases) {
    SCOPED_TRACE(c.name);
    qrb_vt_set_hardware_available(c.available);
    CFDictionaryRef spec = c.key ? vt_test::Spec(c.key, c.value) : nullptr;
    vt_test::Collector collector;
    VTCompressionSessionRef s = nullptr;
    EXPECT_EQ(VTCompressionSessionCreate(nullptr, 640, 360, kCMVideoCodecType_HEVC, spec, nullptr, nullptr,
                                         &vt_test::Collector::Callback, &collector, &s),
              c.create);
    if (spec) CFRelease(spec);
    if (!s) continue;
    CFTypeRef answer = nullptr;
    ASSERT_EQ(
        VTSessionCopyProperty(s, kVTCompressionPropertyKey_UsingHardwareAcceleratedVideoEncoder, nullptr, &answer),
        noErr);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(CFGetTypeID(answer), CFBooleanGetTypeID());
    EXPECT_EQ(CFBooleanGetValue(static_cast<CFBooleanRef>(answer)), c.hardware);
    CFRelease(answer);
    CFRelease(s);
  }
}

TEST_F(SessionTest, PropertiesAreCheckedAndRefusalsCanBeInjected) {
  vt_test::Collector collector;
  VTCompressionSessionRef s = vt_test::MakeSession(kCMVideoCodecType_H264, 640, 360, 30, 60, &collector);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(VTSessionSetProperty(s, CFSTR("NoSuchProperty"), kCFBooleanTrue), kVTPropertyNotSupportedErr);
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_UsingHardwareAcceleratedVideoEncoder, kCFBooleanFalse),
            kVTPropertyReadOnlyErr);
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_RealTime, CFSTR("yes")), kVTParameterErr);
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_ProfileLevel, kVTProfileLevel_HEVC_Main_AutoLevel),
            kVTParameterErr);
  CFTypeRef rate = nullptr;
  ASSERT_EQ(VTSessionCopyProperty(s, kVTCompressionPropertyKey_AverageBitRate, nullptr, &rate), noErr);
  int64_t bps = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(rate), kCFNumberSInt64Type, &bps);
  EXPECT_EQ(bps, 4000000);
  CFRelease(rate);

  qrb_vt_refuse_property(kVTCompressionPropertyKey_MaxKeyFrameInterval, kVTPropertyNotSupportedErr);
  CFNumberRef n = vt_test::Number(30);
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_MaxKeyFrameInterval, n), kVTPropertyNotSupportedErr);
  EXPECT_EQ(VTSessionSetProperty(s, kVTCompressionPropertyKey_ExpectedFrameRate, n), noErr);
  CFRelease(n);
  CFRelease(s);
}

TEST_F(SessionTest, PoolHandsOut420vSurfacesUpToItsAllocationThreshold) {
  vt_test::Collector collector;
  VTCompressionSessionRef s = vt_test::MakeSession(kCMVideoCodecType_H264, 1280, 720, 60, 120, &collector);
  ASSERT_NE(s, nullptr);
  CVPixelBufferPoolRef pool = VTCompressionSessionGetPixelBufferPool(s);
  ASSERT_NE(pool, nullptr);
  CFNumberRef three = vt_test::Number(3);
  const void* keys[] = {kCVPixelBufferPoolAllocationThresholdKey};
  const void* values[] = {three};
  CFDictionaryRef aux =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CVPixelBufferRef held[3] = {};
  for (CVPixelBufferRef& b : held) {
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux, &b), kCVReturnSuccess);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(b), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    EXPECT_EQ(CVPixelBufferGetWidth(b), 1280u);
    EXPECT_EQ(CVPixelBufferGetHeight(b), 720u);
    EXPECT_EQ(CVPixelBufferGetPlaneCount(b), 2u);
    EXPECT_NE(CVPixelBufferGetIOSurface(b), nullptr);
  }
  CVPixelBufferRef extra = nullptr;
  EXPECT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux, &extra),
            kCVReturnWouldExceedAllocationThreshold);
  EXPECT_EQ(extra, nullptr);
  // A buffer the session still holds for encoding does not come back early.
  IOSurfaceRef first_surface = CVPixelBufferGetIOSurface(held[0]);
  vt_test::FillPattern(held[0], 0);
  ASSERT_EQ(VTCompressionSessionEncodeFrame(s, held[0], CMTimeMake(0, 1000000), CMTimeMake(16667, 1000000), nullptr,
                                            nullptr, nullptr),
            noErr);
  CVPixelBufferRelease(held[0]);
  ASSERT_EQ(VTCompressionSessionCompleteFrames(s, kCMTimeInvalid), noErr);
  EXPECT_EQ(collector.count(), 1u);
  EXPECT_EQ(CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux, &extra), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetIOSurface(extra), first_surface) << "the returned buffer's surface is handed out again";
  CVPixelBufferRelease(extra);
  CVPixelBufferRelease(held[1]);
  CVPixelBufferRelease(held[2]);
  CFRelease(aux);
  CFRelease(three);
  CFRelease(s);
}

TEST_F(SessionTest, CompleteFramesDeliversEveryPendingFrame) {
  // Not real time: the encoders look ahead and hold frames back until flushed.
  for (CMVideoCodecType codec : {kCMVideoCodecType_H264, kCMVideoCodecType_HEVC}) {
    vt_test::Collector collector;
    VTCompressionSessionRef s = vt_test::MakeSession(codec, 320, 180, 30, 30, &collector, /*real_time=*/false);
    ASSERT_NE(s, nullptr);
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 12; ++i)
        ASSERT_EQ(vt_test::Encode(s, round * 12 + i, CMTimeMake((round * 12 + i) * 33333, 1000000),
                                  CMTimeMake(33333, 1000000), false),
                  noErr);
      EXPECT_LT(collector.count(), size_t(12 * (round + 1))) << "the encoder holds frames back";
      ASSERT_EQ(VTCompressionSessionCompleteFrames(s, kCMTimeInvalid), noErr);
      ASSERT_EQ(collector.count(), size_t(12 * (round + 1)));
    }
    for (size_t i = 0; i < collector.outputs().size(); ++i) {
      EXPECT_EQ(collector.outputs()[i].frame, intptr_t(i));
      EXPECT_EQ(collector.outputs()[i].status, noErr);
    }
    EXPECT_TRUE(collector.outputs()[0].key);
    CFRelease(s);
  }
}

TEST_F(SessionTest, InjectedFailuresReachTheCallbackAndTheCaller) {
  vt_test::Collector collector;
  VTCompressionSessionRef s = vt_test::MakeSession(kCMVideoCodecType_H264, 320, 180, 30, 30, &collector);
  ASSERT_NE(s, nullptr);
  qrb_vt_drop_next_frames(1);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(vt_test::Encode(s, i, CMTimeMake(i * 33333, 1000000), CMTimeMake(33333, 1000000), false), noErr);
  qrb_vt_fail_next_complete_frames(kVTVideoEncoderMalfunctionErr);
  EXPECT_EQ(VTCompressionSessionCompleteFrames(s, kCMTimeInvalid), kVTVideoEncoderMalfunctionErr);
  EXPECT_EQ(VTCompressionSessionCompleteFrames(s, kCMTimeInvalid), noErr);
  ASSERT_EQ(collector.count(), 3u);
  const auto& out = collector.outputs();
  EXPECT_EQ(out[0].flags & kVTEncodeInfo_FrameDropped, kVTEncodeInfo_FrameDropped);
  EXPECT_TRUE(out[0].data.empty());
  EXPECT_EQ(out[1].flags, 0u);
  EXPECT_TRUE(out[1].key) << "the first frame encoded is a key frame";
  EXPECT_FALSE(out[2].key);
  CFRelease(s);
}

// A lower average bit rate set while running makes the later frames smaller;
// invalidation delivers what is pending and ends the session.
TEST_F(SessionTest, ChangedBitRateAndInvalidation) {
  for (CMVideoCodecType codec : {kCMVideoCodecType_H264, kCMVideoCodecType_HEVC}) {
    size_t sessions = qrb_vt_live_session_count();
    vt_test::Collector collector;
    VTCompressionSessionRef s = vt_test::MakeSession(codec, 1280, 720, 30, 300, &collector);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(VTCompressionSessionPrepareToEncodeFrames(s), noErr);
    CVPixelBufferRef late = vt_test::PatternFrame(s, 40);
    for (int i = 0; i < 40; ++i) {
      if (i == 10) vt_test::SetNumber(s, kVTCompressionPropertyKey_AverageBitRate, 60000);
      CVPixelBufferRef pixels = vt_test::PatternFrame(s, i);
      vt_test::FillNoise(pixels, static_cast<uint32_t>(i));
      ASSERT_EQ(
          VTCompressionSessionEncodeFrame(s, pixels, CMTimeMake(i, 30), CMTimeMake(1, 30), nullptr, nullptr, nullptr),
          noErr);
      CVPixelBufferRelease(pixels);
    }
    VTCompressionSessionInvalidate(s);  // delivers what is pending
    ASSERT_EQ(collector.count(), 40u);
    EXPECT_EQ(
        VTCompressionSessionEncodeFrame(s, late, CMTimeMake(40, 30), CMTimeMake(1, 30), nullptr, nullptr, nullptr),
        kVTInvalidSessionErr);
    CVPixelBufferRelease(late);
    EXPECT_EQ(VTCompressionSessionGetPixelBufferPool(s), nullptr);
    auto mean_size = [&](int from, int to) {
      double sum = 0;
      for (int i = from; i < to; ++i) sum += collector.outputs()[i].data.size();
      return sum / (to - from);
    };
    for (const auto& o : collector.outputs()) EXPECT_EQ(o.status, noErr);
    EXPECT_LT(mean_size(25, 40), 0.5 * mean_size(1, 10)) << (codec == kCMVideoCodecType_HEVC ? "HEVC" : "H.264");
    CFRelease(s);
    EXPECT_EQ(qrb_vt_live_session_count(), sessions);
  }
}

}  // namespace
