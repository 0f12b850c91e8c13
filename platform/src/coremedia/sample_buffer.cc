// CMSampleBuffer holding one sample: data, format, timing and attachments.
#include <CoreFoundation/CFRuntime.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <sim/videotoolbox.h>

#include <atomic>
#include <mutex>

namespace qrb::cm {
namespace {

std::atomic<size_t> live_sample_buffers{0};

class SampleBuffer : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("CMSampleBuffer");
    return id;
  }
  SampleBuffer(CMBlockBufferRef data, bool ready, CMFormatDescriptionRef format, CMItemCount samples,
               CMSampleTimingInfo timing, size_t size)
      : Object(StaticTypeID()),
        data_(cf::Ref<CMBlockBufferRef>::Retain(data)),
        format_(cf::Ref<CMFormatDescriptionRef>::Retain(format)),
        samples_(samples),
        timing_(timing),
        size_(size),
        ready_(ready) {
    live_sample_buffers.fetch_add(1);
  }
  ~SampleBuffer() override { live_sample_buffers.fetch_sub(1); }

  CMBlockBufferRef data() const { return data_.get(); }
  CMFormatDescriptionRef format() const { return format_.get(); }
  CMItemCount samples() const { return samples_; }
  const CMSampleTimingInfo& timing() const { return timing_; }
  size_t size() const { return size_; }
  bool ready() const { return ready_; }
  CVImageBufferRef image() const { return image_.get(); }
  void SetImage(CVImageBufferRef image) { image_ = cf::Ref<CVImageBufferRef>::Retain(image); }
  bool valid() const { return valid_.load(); }
  void Invalidate() { valid_.store(false); }

  CFArrayRef Attachments(bool create) {
    std::lock_guard lock(mutex_);
    if (!attachments_ && create) {
      CFMutableArrayRef array = CFArrayCreateMutable(nullptr, samples_, &kCFTypeArrayCallBacks);
      for (CMItemCount i = 0; i < samples_; ++i) {
        cf::Ref<CFMutableDictionaryRef> dict(
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
        CFArrayAppendValue(array, dict.get());
      }
      attachments_.reset(array);
    }
    return attachments_.get();
  }

 private:
  const cf::Ref<CMBlockBufferRef> data_;
  const cf::Ref<CMFormatDescriptionRef> format_;
  const CMItemCount samples_;
  const CMSampleTimingInfo timing_;
  const size_t size_;
  const bool ready_;
  cf::Ref<CVImageBufferRef> image_;
  std::atomic<bool> valid_{true};
  std::mutex mutex_;
  cf::Ref<CFArrayRef> attachments_;
};

SampleBuffer* AsSample(CMSampleBufferRef ref) { return cf::Cast<SampleBuffer>(ref); }

}  // namespace
}  // namespace qrb::cm

using qrb::cm::SampleBuffer;

QRB_CF_CONSTANT_STRING(kCMSampleAttachmentKey_NotSync, "NotSync");
QRB_CF_CONSTANT_STRING(kCMSampleAttachmentKey_DependsOnOthers, "DependsOnOthers");

extern "C" {

CFTypeID CMSampleBufferGetTypeID(void) { return SampleBuffer::StaticTypeID(); }

OSStatus CMSampleBufferCreate(CFAllocatorRef, CMBlockBufferRef data_buffer, Boolean data_ready,
                              CMSampleBufferMakeDataReadyCallback, void*, CMFormatDescriptionRef format,
                              CMItemCount num_samples, CMItemCount num_timing, const CMSampleTimingInfo* timing,
                              CMItemCount num_sizes, const size_t* sizes, CMSampleBufferRef* out) {
  if (!out) return kCMSampleBufferError_RequiredParameterMissing;
  *out = nullptr;
  if (num_samples < 0 || (num_timing > 0 && !timing) || (num_sizes > 0 && !sizes))
    return kCMSampleBufferError_RequiredParameterMissing;
  if (data_buffer && CFGetTypeID(data_buffer) != CMBlockBufferGetTypeID())
    return kCMSampleBufferError_RequiredParameterMissing;
  CMSampleTimingInfo t =
      num_timing > 0 ? timing[0] : CMSampleTimingInfo{kCMTimeInvalid, kCMTimeInvalid, kCMTimeInvalid};
  size_t size = num_sizes > 0 ? sizes[0] * static_cast<size_t>(num_samples) : CMBlockBufferGetDataLength(data_buffer);
  *out =
      qrb::cf::AsMutableRef<CMSampleBufferRef>(new SampleBuffer(data_buffer, data_ready, format, num_samples, t, size));
  return noErr;
}

OSStatus CMSampleBufferCreateReady(CFAllocatorRef allocator, CMBlockBufferRef data_buffer, CMFormatDescriptionRef format,
                                   CMItemCount num_samples, CMItemCount num_timing, const CMSampleTimingInfo* timing,
                                   CMItemCount num_sizes, const size_t* sizes, CMSampleBufferRef* out) {
  return CMSampleBufferCreate(allocator, data_buffer, true, nullptr, nullptr, format, num_samples, num_timing, timing,
                              num_sizes, sizes, out);
}

Boolean CMSampleBufferIsValid(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s && s->valid();
}

OSStatus CMSampleBufferInvalidate(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  if (!s) return kCMSampleBufferError_RequiredParameterMissing;
  s->Invalidate();
  return noErr;
}

Boolean CMSampleBufferDataIsReady(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s && s->ready();
}

CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->data() : nullptr;
}

// Encoded samples carry no image buffer; captured ones do.
CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->image() : nullptr;
}

OSStatus CMSampleBufferCreateReadyWithImageBuffer(CFAllocatorRef, CVImageBufferRef image_buffer,
                                                  CMFormatDescriptionRef format, const CMSampleTimingInfo* timing,
                                                  CMSampleBufferRef* out) {
  if (!out || !image_buffer || !timing) return kCMSampleBufferError_RequiredParameterMissing;
  auto* s = new SampleBuffer(nullptr, true, format, 1, *timing, 0);
  s->SetImage(image_buffer);
  *out = qrb::cf::AsMutableRef<CMSampleBufferRef>(s);
  return noErr;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->format() : nullptr;
}

CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->samples() : 0;
}

size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->size() : 0;
}

CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->timing().presentationTimeStamp : kCMTimeInvalid;
}

CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->timing().decodeTimeStamp : kCMTimeInvalid;
}

CMTime CMSampleBufferGetDuration(CMSampleBufferRef sbuf) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->timing().duration : kCMTimeInvalid;
}

CFArrayRef CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef sbuf, Boolean create_if_necessary) {
  SampleBuffer* s = qrb::cm::AsSample(sbuf);
  return s ? s->Attachments(create_if_necessary) : nullptr;
}

size_t qrb_cm_live_sample_buffer_count(void) { return qrb::cm::live_sample_buffers.load(); }

}  // extern "C"
