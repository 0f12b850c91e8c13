// VTCompressionSession: a CF object over a Worker, with the session's
// pixel buffer pool and the hardware answer.
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <VideoToolbox/VideoToolbox.h>

#include "controls.h"
#include "worker.h"

namespace qrb::vt {
namespace {

class Session : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("VTCompressionSession");
    return id;
  }
  Session(std::shared_ptr<Worker> worker, CVPixelBufferPoolRef pool, bool hardware, int width, int height)
      : Object(StaticTypeID()),
        worker_(std::move(worker)),
        pool_(pool),
        hardware_(hardware),
        width_(width),
        height_(height) {
    live_sessions.fetch_add(1);
  }
  ~Session() override {
    Invalidate();
    live_sessions.fetch_sub(1);
  }

  Worker* worker() { return worker_.get(); }
  CVPixelBufferPoolRef pool() const { return pool_.get(); }
  bool hardware() const { return hardware_; }
  bool Fits(CVPixelBufferRef pixels) const {
    return CVPixelBufferGetWidth(pixels) == static_cast<size_t>(width_) &&
           CVPixelBufferGetHeight(pixels) == static_cast<size_t>(height_);
  }
  void Invalidate() {
    if (!invalidated_.exchange(true)) worker_->Stop();
  }
  bool invalidated() const { return invalidated_; }

 private:
  std::shared_ptr<Worker> worker_;
  cf::Ref<CVPixelBufferPoolRef> pool_;
  const bool hardware_;
  const int width_, height_;
  std::atomic<bool> invalidated_{false};
};

Session* AsSession(CFTypeRef ref) {
  Session* s = cf::Cast<Session>(ref);
  return s && !s->invalidated() ? s : nullptr;
}

bool BooleanIn(CFDictionaryRef dict, CFStringRef key, bool fallback) {
  CFTypeRef v = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  return v && CFGetTypeID(v) == CFBooleanGetTypeID() ? CFBooleanGetValue(static_cast<CFBooleanRef>(v)) : fallback;
}

// '420v' IOSurface-backed buffers of the session's size unless the source
// attributes ask otherwise.
CVPixelBufferPoolRef MakePool(int width, int height, CFDictionaryRef source) {
  CFMutableDictionaryRef attrs =
      source && CFGetTypeID(source) == CFDictionaryGetTypeID()
          ? CFDictionaryCreateMutableCopy(nullptr, 0, source)
          : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  cf::Ref<CFMutableDictionaryRef> owned(attrs);
  int32_t w = width, h = height, format = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  cf::Ref<CFNumberRef> wn(CFNumberCreate(nullptr, kCFNumberSInt32Type, &w));
  cf::Ref<CFNumberRef> hn(CFNumberCreate(nullptr, kCFNumberSInt32Type, &h));
  cf::Ref<CFNumberRef> fn(CFNumberCreate(nullptr, kCFNumberSInt32Type, &format));
  CFDictionarySetValue(attrs, kCVPixelBufferWidthKey, wn.get());
  CFDictionarySetValue(attrs, kCVPixelBufferHeightKey, hn.get());
  if (!CFDictionaryContainsKey(attrs, kCVPixelBufferPixelFormatTypeKey))
    CFDictionarySetValue(attrs, kCVPixelBufferPixelFormatTypeKey, fn.get());
  if (!CFDictionaryContainsKey(attrs, kCVPixelBufferIOSurfacePropertiesKey)) {
    cf::Ref<CFDictionaryRef> empty(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                      &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(attrs, kCVPixelBufferIOSurfacePropertiesKey, empty.get());
  }
  CVPixelBufferPoolRef pool = nullptr;
  CVPixelBufferPoolCreate(nullptr, nullptr, attrs, &pool);
  return pool;
}

bool IsNv12(CVPixelBufferRef pixels) {
  OSType f = CVPixelBufferGetPixelFormatType(pixels);
  return f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange || f == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}

}  // namespace
}  // namespace qrb::vt

using qrb::vt::Session;

extern "C" {

CFTypeID VTCompressionSessionGetTypeID(void) { return Session::StaticTypeID(); }

OSStatus VTCompressionSessionCreate(CFAllocatorRef, int32_t width, int32_t height, CMVideoCodecType codec_type,
                                    CFDictionaryRef spec, CFDictionaryRef source_attributes, CFAllocatorRef,
                                    VTCompressionOutputCallback callback, void* refcon, VTCompressionSessionRef* out) {
  if (!out) return kVTParameterErr;
  *out = nullptr;
  if (!callback || width < 2 || height < 2 || width % 2 || height % 2 || width > 16384 || height > 16384)
    return kVTParameterErr;
  if (codec_type != kCMVideoCodecType_H264 && codec_type != kCMVideoCodecType_HEVC)
    return kVTCouldNotFindVideoEncoderErr;
  // libx264 and libx265 stand in for the hardware encoder when it is there.
  bool available = qrb::vt::HardwareAvailable();
  bool require = qrb::vt::BooleanIn(spec, kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder, false);
  bool enable = qrb::vt::BooleanIn(spec, kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder, true);
  if (require && !available) return kVTCouldNotFindVideoEncoderErr;
  bool hardware = (require || enable) && available;
  CVPixelBufferPoolRef pool = qrb::vt::MakePool(width, height, source_attributes);
  if (!pool) return kVTPixelTransferNotSupportedErr;
  auto codec =
      codec_type == kCMVideoCodecType_H264 ? qrb::codecs::EncoderCodec::kH264 : qrb::codecs::EncoderCodec::kHevc;
  auto worker = std::make_shared<qrb::vt::Worker>(codec, width, height, callback, refcon);
  worker->Start();
  *out = qrb::cf::AsMutableRef<VTCompressionSessionRef>(new Session(std::move(worker), pool, hardware, width, height));
  return noErr;
}

void VTCompressionSessionInvalidate(VTCompressionSessionRef session) {
  if (Session* s = qrb::vt::AsSession(session)) s->Invalidate();
}

CVPixelBufferPoolRef VTCompressionSessionGetPixelBufferPool(VTCompressionSessionRef session) {
  Session* s = qrb::vt::AsSession(session);
  return s ? s->pool() : nullptr;
}

OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef session) {
  Session* s = qrb::vt::AsSession(session);
  return s ? s->worker()->Prepare() : kVTInvalidSessionErr;
}

OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session, CVImageBufferRef image, CMTime pts,
                                         CMTime duration, CFDictionaryRef frame_properties, void* frame_refcon,
                                         VTEncodeInfoFlags* info_flags_out) {
  if (info_flags_out) *info_flags_out = 0;
  Session* s = qrb::vt::AsSession(session);
  if (!s) return kVTInvalidSessionErr;
  if (!image || CFGetTypeID(image) != CVPixelBufferGetTypeID() || !CMTIME_IS_NUMERIC(pts)) return kVTParameterErr;
  if (!qrb::vt::IsNv12(image)) return kVTPixelTransferNotSupportedErr;
  if (!s->Fits(image)) return kVTParameterErr;
  bool force_key = qrb::vt::BooleanIn(frame_properties, kVTEncodeFrameOptionKey_ForceKeyFrame, false);
  OSStatus status = s->worker()->Submit(image, pts, duration, force_key, frame_refcon);
  if (status == noErr && info_flags_out) *info_flags_out = kVTEncodeInfo_Asynchronous;
  return status;
}

// Every pending frame is delivered, whatever the time given: the encoder
// cannot flush part of its queue.
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime) {
  Session* s = qrb::vt::AsSession(session);
  if (!s) return kVTInvalidSessionErr;
  if (OSStatus failure = qrb::vt::TakeCompleteFramesFailure()) return failure;
  return s->worker()->Complete();
}

OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef key, CFTypeRef value) {
  Session* s = qrb::vt::AsSession(session);
  if (!s) return kVTInvalidSessionErr;
  if (!key) return kVTParameterErr;
  if (OSStatus refused = qrb::vt::PropertyRefusal(key)) return refused;
  return s->worker()->SetProperty(key, value);
}

OSStatus VTSessionCopyProperty(VTSessionRef session, CFStringRef key, CFAllocatorRef, void* value_out) {
  Session* s = qrb::vt::AsSession(session);
  if (!s) return kVTInvalidSessionErr;
  if (!key || !value_out) return kVTParameterErr;
  OSStatus status = noErr;
  *static_cast<CFTypeRef*>(value_out) = s->worker()->CopyProperty(s->hardware(), key, &status);
  return status;
}

}  // extern "C"
