// CoreVideo: pixel buffers over IOSurfaces and over plain memory, attachments,
// and pools with their allocation threshold and recycling.
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CoreVideo.h>
#include <gtest/gtest.h>
#include <sim/corevideo.h>
#include <sim/iosurface.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "cf_test_dictionary.h"

namespace {

using qrb::cf::Ref;

constexpr OSType kNV12 = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
constexpr OSType kBGRA = kCVPixelFormatType_32BGRA;

using Dict = TestDictionary;

Dict SurfaceBacked() {
  Dict empty, attrs;
  attrs.SetValue(kCVPixelBufferIOSurfacePropertiesKey, empty.get()).SetValue(kCVPixelBufferMetalCompatibilityKey, kCFBooleanTrue);
  return attrs;
}

Ref<CVPixelBufferRef> Create(size_t w, size_t h, OSType format, CFDictionaryRef attrs) {
  CVPixelBufferRef out = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(nullptr, w, h, format, attrs, &out), kCVReturnSuccess);
  return Ref<CVPixelBufferRef>(out);
}

TEST(CVPixelBuffer, NV12OverAnIOSurface) {
  Dict attrs = SurfaceBacked();
  auto b = Create(1920, 1080, kNV12, attrs.get());
  ASSERT_TRUE(b);
  EXPECT_EQ(CFGetTypeID(b.get()), CVPixelBufferGetTypeID());
  IOSurfaceRef s = CVPixelBufferGetIOSurface(b.get());
  ASSERT_TRUE(s);
  EXPECT_EQ(IOSurfaceGetPixelFormat(s), kNV12);
  EXPECT_EQ(CVPixelBufferGetPixelFormatType(b.get()), kNV12);
  EXPECT_TRUE(CVPixelBufferIsPlanar(b.get()));
  ASSERT_EQ(CVPixelBufferGetPlaneCount(b.get()), 2u);
  const size_t widths[] = {1920, 960}, heights[] = {1080, 540};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(CVPixelBufferGetWidthOfPlane(b.get(), i), widths[i]);
    EXPECT_EQ(CVPixelBufferGetHeightOfPlane(b.get(), i), heights[i]);
    EXPECT_EQ(CVPixelBufferGetBytesPerRowOfPlane(b.get(), i), IOSurfaceGetBytesPerRowOfPlane(s, i));
    EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b.get(), i), IOSurfaceGetBaseAddressOfPlane(s, i));
  }
  EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(b.get(), 2), nullptr);

  // Locking for writing goes through the surface's lock and moves its seed.
  uint32_t seed = IOSurfaceGetSeed(s);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(b.get(), kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  ASSERT_EQ(CVPixelBufferUnlockBaseAddress(b.get(), kCVPixelBufferLock_ReadOnly), kCVReturnSuccess);
  EXPECT_EQ(IOSurfaceGetSeed(s), seed);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(b.get(), 0), kCVReturnSuccess);
  std::memset(CVPixelBufferGetBaseAddressOfPlane(b.get(), 1), 128, 1920 * 540);
  ASSERT_EQ(CVPixelBufferUnlockBaseAddress(b.get(), 0), kCVReturnSuccess);
  EXPECT_NE(IOSurfaceGetSeed(s), seed);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b.get(), 0), kCVReturnError);
}

TEST(CVPixelBuffer, PlainMemoryWithoutASurface) {
  Dict attrs;
  attrs.Set(kCVPixelBufferBytesPerRowAlignmentKey, 256);
  auto b = Create(100, 10, kBGRA, attrs.get());
  ASSERT_TRUE(b);
  EXPECT_EQ(CVPixelBufferGetIOSurface(b.get()), nullptr);
  EXPECT_FALSE(CVPixelBufferIsPlanar(b.get()));
  EXPECT_EQ(CVPixelBufferGetPlaneCount(b.get()), 0u);
  EXPECT_EQ(CVPixelBufferGetBytesPerRow(b.get()), 512u);
  EXPECT_EQ(CVPixelBufferGetWidthOfPlane(b.get(), 0), 0u);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(b.get(), 0), kCVReturnSuccess);
  std::memset(CVPixelBufferGetBaseAddress(b.get()), 0xFF, CVPixelBufferGetBytesPerRow(b.get()) * 10);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b.get(), kCVPixelBufferLock_ReadOnly), kCVReturnError);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(b.get(), 0), kCVReturnSuccess);
}

TEST(CVPixelBuffer, RefusesWhatCannotBeMade) {
  CVPixelBufferRef out = reinterpret_cast<CVPixelBufferRef>(0x1);
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 64, 64, 0x7A7A7A7A, nullptr, &out), kCVReturnInvalidPixelFormat);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 0, 64, kBGRA, nullptr, &out), kCVReturnInvalidSize);
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 64, 64, kBGRA, nullptr, nullptr), kCVReturnInvalidArgument);
  Ref<CFStringRef> not_a_dict(CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8));
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 64, 64, kBGRA, reinterpret_cast<CFDictionaryRef>(not_a_dict.get()), &out),
            kCVReturnInvalidPixelBufferAttributes);
  EXPECT_EQ(CVPixelBufferCreateWithIOSurface(nullptr, reinterpret_cast<IOSurfaceRef>(const_cast<__CFString*>(not_a_dict.get())), nullptr, &out),
            kCVReturnInvalidArgument);

  // A surface that cannot be allocated is reported, not hidden.
  Dict attrs = SurfaceBacked();
  qrb_sim_iosurface_fail_next_creates(1);
  EXPECT_EQ(CVPixelBufferCreate(nullptr, 64, 64, kBGRA, attrs.get(), &out), kCVReturnAllocationFailed);
  EXPECT_EQ(out, nullptr);
}

TEST(CVPixelBuffer, KeepsItsSurfaceAlive) {
  Dict props;
  props.Set(kIOSurfaceWidth, 64).Set(kIOSurfaceHeight, 32).Set(kIOSurfacePixelFormat, kNV12);
  IOSurfaceRef surface = IOSurfaceCreate(props.get());
  ASSERT_TRUE(surface);
  IOSurfaceID id = IOSurfaceGetID(surface);
  CVPixelBufferRef b = nullptr;
  ASSERT_EQ(CVPixelBufferCreateWithIOSurface(nullptr, surface, nullptr, &b), kCVReturnSuccess);
  CFRelease(surface);
  EXPECT_TRUE(qrb_iosurface_is_live(surface));
  EXPECT_EQ(CVPixelBufferGetIOSurface(b), surface);
  EXPECT_EQ(CVPixelBufferGetWidthOfPlane(b, 1), 32u);
  EXPECT_EQ(CVPixelBufferRetain(b), b);
  CVPixelBufferRelease(b);
  CVBufferRelease(b);
  EXPECT_FALSE(qrb_iosurface_is_live(surface));
  EXPECT_EQ(IOSurfaceLookup(id), nullptr);
}

TEST(CVBufferAttachments, ModesCopiesAndPropagation) {
  Dict attrs = SurfaceBacked();
  auto a = Create(16, 16, kNV12, attrs.get());
  auto b = Create(16, 16, kNV12, attrs.get());
  Ref<CFStringRef> label(CFStringCreateWithCString(nullptr, "camera 1", kCFStringEncodingUTF8));

  CVBufferSetAttachment(a.get(), kCVImageBufferColorPrimariesKey, kCVImageBufferColorPrimaries_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(a.get(), kCVImageBufferTransferFunctionKey, kCVImageBufferTransferFunction_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(a.get(), kCVImageBufferYCbCrMatrixKey, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(a.get(), CFSTR("Label"), label.get(), kCVAttachmentMode_ShouldNotPropagate);
  EXPECT_EQ(CFGetRetainCount(label.get()), 2);

  CVAttachmentMode mode = 99;
  EXPECT_TRUE(CFEqual(CVBufferGetAttachment(a.get(), kCVImageBufferYCbCrMatrixKey, &mode), CFSTR("ITU_R_709_2")));
  EXPECT_EQ(mode, kCVAttachmentMode_ShouldPropagate);
  Ref<CFTypeRef> copied(CVBufferCopyAttachment(a.get(), CFSTR("Label"), &mode));
  EXPECT_EQ(copied.get(), label.get());
  EXPECT_EQ(mode, kCVAttachmentMode_ShouldNotPropagate);

  Ref<CFDictionaryRef> propagated(CVBufferCopyAttachments(a.get(), kCVAttachmentMode_ShouldPropagate));
  EXPECT_EQ(CFDictionaryGetCount(propagated.get()), 3);

  CVBufferPropagateAttachments(a.get(), b.get());
  EXPECT_TRUE(CVBufferHasAttachment(b.get(), kCVImageBufferColorPrimariesKey));
  EXPECT_FALSE(CVBufferHasAttachment(b.get(), CFSTR("Label")));

  // Setting a key again moves it to the new mode.
  CVBufferSetAttachment(a.get(), CFSTR("Label"), label.get(), kCVAttachmentMode_ShouldPropagate);
  Ref<CFDictionaryRef> local(CVBufferCopyAttachments(a.get(), kCVAttachmentMode_ShouldNotPropagate));
  EXPECT_FALSE(local);
  CVBufferRemoveAttachment(a.get(), CFSTR("Label"));
  EXPECT_FALSE(CVBufferHasAttachment(a.get(), CFSTR("Label")));
  copied.reset();
  EXPECT_EQ(CFGetRetainCount(label.get()), 1);

  CVBufferSetAttachment(b.get(), CFSTR("Label"), label.get(), kCVAttachmentMode_ShouldNotPropagate);
  b.reset();  // the attachments go with the buffer
  EXPECT_EQ(CFGetRetainCount(label.get()), 1);
}

CVPixelBufferPoolRef MakePool(size_t w, size_t h, OSType format, int64_t minimum) {
  Dict pool_attrs, buffer_attrs, empty;
  pool_attrs.Set(kCVPixelBufferPoolMinimumBufferCountKey, minimum);
  buffer_attrs.Set(kCVPixelBufferWidthKey, int64_t(w)).Set(kCVPixelBufferHeightKey, int64_t(h))
      .Set(kCVPixelBufferPixelFormatTypeKey, format).SetValue(kCVPixelBufferIOSurfacePropertiesKey, empty.get());
  CVPixelBufferPoolRef pool = nullptr;
  EXPECT_EQ(CVPixelBufferPoolCreate(nullptr, pool_attrs.get(), buffer_attrs.get(), &pool), kCVReturnSuccess);
  return pool;
}

CVReturn FromPool(CVPixelBufferPoolRef pool, int64_t threshold, CVPixelBufferRef* out) {
  Dict aux;
  aux.Set(kCVPixelBufferPoolAllocationThresholdKey, threshold);
  return CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux.get(), out);
}

TEST(CVPixelBufferPool, ThresholdRefusesPastItsLimitAndBuffersComeBack) {
  size_t surfaces_before = qrb_iosurface_live_count();
  size_t pools_before = qrb_cv_live_pool_count();
  CVPixelBufferPoolRef pool = MakePool(320, 180, kNV12, 2);
  ASSERT_TRUE(pool);
  EXPECT_EQ(qrb_cv_live_pool_count(), pools_before + 1);
  EXPECT_EQ(CFGetTypeID(pool), CVPixelBufferPoolGetTypeID());

  std::vector<CVPixelBufferRef> held(3);
  for (auto& b : held) ASSERT_EQ(FromPool(pool, 3, &b), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetPixelFormatType(held[0]), kNV12);
  EXPECT_EQ(CVPixelBufferGetWidthOfPlane(held[0], 1), 160u);
  CVPixelBufferRef extra = reinterpret_cast<CVPixelBufferRef>(0x1);
  EXPECT_EQ(FromPool(pool, 3, &extra), kCVReturnWouldExceedAllocationThreshold);
  EXPECT_EQ(extra, nullptr);

  // A released buffer's surface is handed out again, so the limit is met again.
  IOSurfaceID recycled = IOSurfaceGetID(CVPixelBufferGetIOSurface(held[1]));
  CVPixelBufferRelease(held[1]);
  ASSERT_EQ(FromPool(pool, 3, &held[1]), kCVReturnSuccess);
  EXPECT_EQ(IOSurfaceGetID(CVPixelBufferGetIOSurface(held[1])), recycled);
  EXPECT_EQ(CVBufferGetAttachment(held[1], kCVImageBufferColorPrimariesKey, nullptr), nullptr);

  // Without a threshold the pool grows.
  CVPixelBufferRef fourth = nullptr;
  ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &fourth), kCVReturnSuccess);
  EXPECT_EQ(qrb_iosurface_live_count(), surfaces_before + 4);

  // Buffers outlive their pool; everything goes when they do.
  CVPixelBufferPoolRelease(pool);
  EXPECT_EQ(qrb_cv_live_pool_count(), pools_before);
  std::memset(CVPixelBufferGetBaseAddressOfPlane(fourth, 0), 1, 320);
  CVPixelBufferRelease(fourth);
  for (auto b : held) CVPixelBufferRelease(b);
  EXPECT_EQ(qrb_iosurface_live_count(), surfaces_before);
}

TEST(CVPixelBufferPool, SurfacesStillHeldOrInUseAreNotHandedOut) {
  CVPixelBufferPoolRef pool = MakePool(64, 64, kBGRA, 4);
  CVPixelBufferRef b = nullptr;
  ASSERT_EQ(FromPool(pool, 2, &b), kCVReturnSuccess);
  IOSurfaceRef kept = CVPixelBufferGetIOSurface(b);
  CFRetain(kept);  // e.g. a texture still reading it
  CVPixelBufferRef c = nullptr;
  ASSERT_EQ(FromPool(pool, 2, &c), kCVReturnSuccess);
  IOSurfaceIncrementUseCount(CVPixelBufferGetIOSurface(c));  // e.g. shown on a display
  CVPixelBufferRelease(b);
  CVPixelBufferRelease(c);

  // Both unused surfaces are busy, and they count against the threshold.
  CVPixelBufferRef d = nullptr;
  EXPECT_EQ(FromPool(pool, 2, &d), kCVReturnWouldExceedAllocationThreshold);
  ASSERT_EQ(FromPool(pool, 3, &d), kCVReturnSuccess);
  EXPECT_NE(CVPixelBufferGetIOSurface(d), kept);
  CVPixelBufferRelease(d);

  CFRelease(kept);
  CVPixelBufferRef e = nullptr;
  ASSERT_EQ(FromPool(pool, 3, &e), kCVReturnSuccess);
  CVPixelBufferRelease(e);

  size_t before_flush = qrb_iosurface_live_count();
  CVPixelBufferPoolFlush(pool, kCVPixelBufferPoolFlushExcessBuffers);
  EXPECT_EQ(qrb_iosurface_live_count(), before_flush - 3);
  CVPixelBufferPoolRelease(pool);
}

TEST(CVPixelBufferPool, BadAttributesAreRefused) {
  CVPixelBufferPoolRef pool = nullptr;
  Dict no_width;
  no_width.Set(kCVPixelBufferHeightKey, 10).Set(kCVPixelBufferPixelFormatTypeKey, kBGRA);
  EXPECT_EQ(CVPixelBufferPoolCreate(nullptr, nullptr, no_width.get(), &pool), kCVReturnInvalidPixelBufferAttributes);
  Dict unknown_format;
  unknown_format.Set(kCVPixelBufferWidthKey, 10).Set(kCVPixelBufferHeightKey, 10).Set(kCVPixelBufferPixelFormatTypeKey, 1);
  EXPECT_EQ(CVPixelBufferPoolCreate(nullptr, nullptr, unknown_format.get(), &pool), kCVReturnInvalidPixelFormat);
  Dict good, bad_age;
  good.Set(kCVPixelBufferWidthKey, 10).Set(kCVPixelBufferHeightKey, 10).Set(kCVPixelBufferPixelFormatTypeKey, kBGRA);
  bad_age.SetValue(kCVPixelBufferPoolMaximumBufferAgeKey, CFSTR("soon"));
  EXPECT_EQ(CVPixelBufferPoolCreate(nullptr, bad_age.get(), good.get(), &pool), kCVReturnInvalidPoolAttributes);
  EXPECT_EQ(pool, nullptr);
}

TEST(CVPixelBufferPool, ConcurrentTakeAndReturnStaysWithinTheThreshold) {
  size_t surfaces_before = qrb_iosurface_live_count();
  size_t buffers_before = qrb_cv_live_pixel_buffer_count();
  CVPixelBufferPoolRef pool = MakePool(32, 32, kNV12, 0);
  std::atomic<int> held{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        CVPixelBufferRef b = nullptr;
        if (FromPool(pool, 3, &b) != kCVReturnSuccess) continue;
        int now = ++held;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        CVPixelBufferLockBaseAddress(b, 0);
        static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, 0))[0] = 1;
        CVPixelBufferUnlockBaseAddress(b, 0);
        --held;
        CVPixelBufferRelease(b);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
  CVPixelBufferPoolRelease(pool);
  EXPECT_EQ(qrb_iosurface_live_count(), surfaces_before);
  EXPECT_EQ(qrb_cv_live_pixel_buffer_count(), buffers_before);
}

}  // namespace
