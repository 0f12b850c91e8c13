// VTDecompressionSession: a CF object over a DecoderWorker, made from a video
// format description and the destination image buffer attributes.
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <VideoToolbox/VideoToolbox.h>

#include "../coremedia/parameter_sets.h"
#include "controls.h"
#include "decoder_worker.h"

namespace qrb::vt {
namespace {

class DecompressionSession : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("VTDecompressionSession");
    return id;
  }
  DecompressionSession(std::shared_ptr<DecoderWorker> worker, CMVideoCodecType codec, std::vector<uint8_t> record)
      : Object(StaticTypeID()), worker_(std::move(worker)), codec_(codec), record_(std::move(record)) {
    live_decompression_sessions.fetch_add(1);
  }
  ~DecompressionSession() override {
    Invalidate();
    live_decompression_sessions.fetch_sub(1);
  }

  DecoderWorker* worker() { return worker_.get(); }
  CMVideoCodecType codec() const { return codec_; }
  const std::vector<uint8_t>& record() const { return record_; }
  void Invalidate() {
    if (!invalidated_.exchange(true)) worker_->Stop();
  }
  bool invalidated() const { return invalidated_; }

 private:
  std::shared_ptr<DecoderWorker> worker_;
  const CMVideoCodecType codec_;
  const std::vector<uint8_t> record_;
  std::atomic<bool> invalidated_{false};
};

DecompressionSession* AsSession(CFTypeRef ref) {
  DecompressionSession* s = cf::Cast<DecompressionSession>(ref);
  return s && !s->invalidated() ? s : nullptr;
}

CFStringRef AtomName(CMVideoCodecType codec) {
  switch (codec) {
    case kCMVideoCodecType_H264:
      return CFSTR("avcC");
    case kCMVideoCodecType_HEVC:
      return CFSTR("hvcC");
    case kCMVideoCodecType_AV1:
      return CFSTR("av1C");
    default:
      return nullptr;  // VP9's "vpcC" is not needed by its decoder
  }
}

// The configuration record the decoder takes, from the description's atoms.
std::vector<uint8_t> RecordOf(CMFormatDescriptionRef format) {
  CFStringRef name = AtomName(CMFormatDescriptionGetMediaSubType(format));
  CFTypeRef atoms = CMFormatDescriptionGetExtension(format, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms);
  if (!name || !atoms || CFGetTypeID(atoms) != CFDictionaryGetTypeID()) return {};
  CFTypeRef data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(atoms), name);
  if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return {};
  auto d = static_cast<CFDataRef>(data);
  return std::vector<uint8_t>(CFDataGetBytePtr(d), CFDataGetBytePtr(d) + CFDataGetLength(d));
}

// Whether the first SPS describes 4:2:0 pictures of 8 or 10 bits; a record
// without one (the sets come with the samples) leaves that to the pictures.
bool OutputsBiPlanar(CMFormatDescriptionRef format, CMVideoCodecType codec) {
  bool h264 = codec == kCMVideoCodecType_H264;
  auto get = h264 ? CMVideoFormatDescriptionGetH264ParameterSetAtIndex
                  : CMVideoFormatDescriptionGetHEVCParameterSetAtIndex;
  const uint8_t* set = nullptr;
  size_t size = 0;
  for (size_t i = 0; get(format, i, &set, &size, nullptr, nullptr) == noErr; ++i) {
    cm::Bytes nal(set, set + size);
    if (h264 && cm::H264NalType(nal) == cm::kH264Sps) {
      auto sps = cm::ParseH264Sps(nal);
      return sps && sps->chroma_format_idc == 1 && sps->bit_depth_luma <= 10;
    }
    if (!h264 && cm::HevcNalType(nal) == cm::kHevcSps) {
      auto sps = cm::ParseHevcSps(nal);
      return sps && sps->chroma_format_idc == 1 && sps->bit_depth_luma <= 10;
    }
  }
  return true;
}

std::optional<codecs::DecoderCodec> DecoderCodecFor(CMVideoCodecType codec) {
  switch (codec) {
    case kCMVideoCodecType_H264:
      return codecs::DecoderCodec::kH264;
    case kCMVideoCodecType_HEVC:
      return codecs::DecoderCodec::kHevc;
    case kCMVideoCodecType_VP9:
      return codecs::DecoderCodec::kVp9;
    case kCMVideoCodecType_AV1:
      return codecs::DecoderCodec::kAv1;
    default:
      return std::nullopt;
  }
}

void AppendFormat(CFTypeRef value, std::vector<OSType>* out) {
  int32_t v = 0;
  if (value && CFGetTypeID(value) == CFNumberGetTypeID() &&
      CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &v))
    out->push_back(static_cast<OSType>(v));
}

// The pixel formats and IOSurface properties asked for; false for
// attributes of the wrong type.
bool ReadDestination(CFDictionaryRef attrs, DecoderConfig* config) {
  if (!attrs) return true;
  if (CFGetTypeID(attrs) != CFDictionaryGetTypeID()) return false;
  CFTypeRef formats = CFDictionaryGetValue(attrs, kCVPixelBufferPixelFormatTypeKey);
  if (formats && CFGetTypeID(formats) == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(formats);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) AppendFormat(CFArrayGetValueAtIndex(array, i), &config->formats);
  } else if (formats) {
    AppendFormat(formats, &config->formats);
    if (config->formats.empty()) return false;
  }
  CFTypeRef surface = CFDictionaryGetValue(attrs, kCVPixelBufferIOSurfacePropertiesKey);
  if (surface && CFGetTypeID(surface) != CFDictionaryGetTypeID()) return false;
  config->surface_properties = cf::Ref<CFDictionaryRef>::Retain(static_cast<CFDictionaryRef>(surface));
  return true;
}

}  // namespace
}  // namespace qrb::vt

using qrb::vt::DecompressionSession;

extern "C" {

CFTypeID VTDecompressionSessionGetTypeID(void) { return DecompressionSession::StaticTypeID(); }

OSStatus VTDecompressionSessionCreate(CFAllocatorRef, CMVideoFormatDescriptionRef format, CFDictionaryRef,
                                      CFDictionaryRef destination, const VTDecompressionOutputCallbackRecord* output,
                                      VTDecompressionSessionRef* out) {
  if (!out) return kVTParameterErr;
  *out = nullptr;
  if (!format || CFGetTypeID(format) != CMFormatDescriptionGetTypeID() || !output ||
      !output->decompressionOutputCallback)
    return kVTParameterErr;
  CMVideoCodecType codec = CMFormatDescriptionGetMediaSubType(format);
  auto decoder_codec = qrb::vt::DecoderCodecFor(codec);
  if (!decoder_codec) return kVTCouldNotFindVideoDecoderErr;
  if ((codec == kCMVideoCodecType_H264 || codec == kCMVideoCodecType_HEVC) &&
      !qrb::vt::OutputsBiPlanar(format, codec))
    return kVTVideoDecoderUnsupportedDataFormatErr;
  qrb::vt::DecoderConfig config{
      .codec = *decoder_codec, .record = qrb::vt::RecordOf(format), .formats = {}, .surface_properties = {},
      .output = *output};
  if (!qrb::vt::ReadDestination(destination, &config)) return kVTParameterErr;
  std::vector<uint8_t> record = config.record;
  auto worker = std::make_shared<qrb::vt::DecoderWorker>(std::move(config));
  if (OSStatus status = worker->Start()) return status;
  *out = qrb::cf::AsMutableRef<VTDecompressionSessionRef>(
      new DecompressionSession(std::move(worker), codec, std::move(record)));
  return noErr;
}

OSStatus VTDecompressionSessionDecodeFrame(VTDecompressionSessionRef session, CMSampleBufferRef sample,
                                           VTDecodeFrameFlags flags, void* frame_refcon,
                                           VTDecodeInfoFlags* info_flags_out) {
  if (info_flags_out) *info_flags_out = 0;
  DecompressionSession* s = qrb::vt::AsSession(session);
  if (!s) return kVTInvalidSessionErr;
  if (!sample || CFGetTypeID(sample) != CMSampleBufferGetTypeID() || !CMSampleBufferIsValid(sample))
    return kVTParameterErr;
  CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sample);
  if (!block || CMBlockBufferIsEmpty(block)) return kVTParameterErr;
  std::vector<uint8_t> data(CMBlockBufferGetDataLength(block));
  if (CMBlockBufferCopyDataBytes(block, 0, data.size(), data.data()) != kCMBlockBufferNoErr) return kVTParameterErr;
  OSStatus status = s->worker()->Submit(std::move(data), CMSampleBufferGetPresentationTimeStamp(sample),
                                        CMSampleBufferGetDuration(sample), flags, frame_refcon);
  if (status == noErr && info_flags_out && (flags & kVTDecodeFrame_EnableAsynchronousDecompression))
    *info_flags_out = kVTDecodeInfo_Asynchronous;
  return status;
}

// After asynchronous frames the delayed ones are emitted on the session's
// thread while the caller goes on; otherwise before this returns.
OSStatus VTDecompressionSessionFinishDelayedFrames(VTDecompressionSessionRef session) {
  DecompressionSession* s = qrb::vt::AsSession(session);
  return s ? s->worker()->Finish(!s->worker()->last_async()) : OSStatus{kVTInvalidSessionErr};
}

OSStatus VTDecompressionSessionWaitForAsynchronousFrames(VTDecompressionSessionRef session) {
  DecompressionSession* s = qrb::vt::AsSession(session);
  return s ? s->worker()->Finish(true) : OSStatus{kVTInvalidSessionErr};
}

Boolean VTDecompressionSessionCanAcceptFormatDescription(VTDecompressionSessionRef session,
                                                         CMFormatDescriptionRef format) {
  DecompressionSession* s = qrb::vt::AsSession(session);
  return s && format && CFGetTypeID(format) == CMFormatDescriptionGetTypeID() &&
         CMFormatDescriptionGetMediaSubType(format) == s->codec() && qrb::vt::RecordOf(format) == s->record();
}

void VTDecompressionSessionInvalidate(VTDecompressionSessionRef session) {
  if (DecompressionSession* s = qrb::vt::AsSession(session)) s->Invalidate();
}

}  // extern "C"
