#include "decoder_worker.h"

#include <CoreVideo/CVPixelBufferIOSurface.h>

#include <algorithm>

#include "controls.h"
#include "picture_writer.h"

namespace qrb::vt {
namespace {

CFNumberRef Int32(int32_t v) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v); }

cf::Ref<CVPixelBufferPoolRef> MakePool(int width, int height, OSType format, CFDictionaryRef surface) {
  cf::Ref<CFMutableDictionaryRef> attrs(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  cf::Ref<CFNumberRef> w(Int32(width)), h(Int32(height)), f(Int32(static_cast<int32_t>(format)));
  CFDictionarySetValue(attrs.get(), kCVPixelBufferWidthKey, w.get());
  CFDictionarySetValue(attrs.get(), kCVPixelBufferHeightKey, h.get());
  CFDictionarySetValue(attrs.get(), kCVPixelBufferPixelFormatTypeKey, f.get());
  cf::Ref<CFDictionaryRef> empty(
      CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(attrs.get(), kCVPixelBufferIOSurfacePropertiesKey, surface ? surface : empty.get());
  CVPixelBufferPoolRef pool = nullptr;
  if (CVPixelBufferPoolCreate(nullptr, nullptr, attrs.get(), &pool) != kCVReturnSuccess) pool = nullptr;
  return cf::Ref<CVPixelBufferPoolRef>(pool);
}

}  // namespace

DecoderWorker::DecoderWorker(DecoderConfig config) : config_(std::move(config)) {}

OSStatus DecoderWorker::Start() {
  const codecs::EntryPoints* library = codecs::Library();
  if (!library || !library->create_video_decoder) return kVTCouldNotFindVideoDecoderErr;
  decoder_.reset(library->create_video_decoder());
  std::string error;
  if (!decoder_->Open(config_.codec, config_.record, &error)) return kVTVideoDecoderBadDataErr;
  // The thread keeps the worker alive, so the session may go on any thread.
  thread_.Start("qrb-vt-decoder", [self = shared_from_this()] { self->Run(); });
  return noErr;
}

OSStatus DecoderWorker::Submit(std::vector<uint8_t> data, CMTime pts, CMTime duration, VTDecodeFrameFlags flags,
                               void* frame_refcon) {
  bool async = flags & kVTDecodeFrame_EnableAsynchronousDecompression;
  if (!async && on_worker_thread()) return kVTParameterErr;  // it would wait for itself
  last_async_.store(async);
  Job job{.kind = Kind::kSample,
          .data = std::move(data),
          .frame = {.refcon = frame_refcon,
                    .pts = pts,
                    .duration = duration,
                    .temporal = (flags & kVTDecodeFrame_EnableTemporalProcessing) != 0,
                    .output = (flags & kVTDecodeFrame_DoNotOutputFrame) == 0,
                    .async = async}};
  return thread_.Post(std::move(job), !async);
}

OSStatus DecoderWorker::Finish(bool wait) {
  if (wait && on_worker_thread()) return kVTParameterErr;
  return thread_.Post(Job{.kind = Kind::kFinish}, wait);
}

void DecoderWorker::Stop() {
  invalidating_.store(true);
  thread_.Stop(Job{.kind = Kind::kQuit});
}

void DecoderWorker::Run() {
  auto sink = [this](const codecs::DecodedPicture& p) { OnPicture(p); };
  for (;;) {
    Job job = thread_.Next();
    switch (job.kind) {
      case Kind::kSample:
        Decode(job);
        if (job.reply) job.reply->set_value(noErr);
        break;
      case Kind::kFinish: {
        auto result = decoder_->Drain(sink);
        // Frames the decoder did not give back are dropped.
        CompleteAll(noErr);
        if (job.reply)
          job.reply->set_value(result == codecs::VideoDecoder::Result::kOk ? OSStatus{noErr}
                                                                            : OSStatus{kVTVideoDecoderMalfunctionErr});
        break;
      }
      case Kind::kQuit:
        CompleteAll(kVTInvalidSessionErr);
        decoder_.reset();
        if (job.reply) job.reply->set_value(noErr);
        return;
    }
  }
}

void DecoderWorker::Decode(Job& job) {
  int64_t index = next_index_++;
  Frame& frame = frames_.emplace(index, std::move(job.frame)).first->second;
  if (invalidating_.load()) {
    Complete(frame, kVTInvalidSessionErr, kVTDecodeInfo_FrameDropped);
  } else {
    auto result = decoder_->Decode(job.data.data(), job.data.size(), index,
                                   [this](const codecs::DecodedPicture& p) { OnPicture(p); });
    auto it = frames_.find(index);
    if (result != codecs::VideoDecoder::Result::kOk && it != frames_.end() && !it->second.done)
      Complete(it->second,
               result == codecs::VideoDecoder::Result::kBadData ? kVTVideoDecoderBadDataErr
                                                                 : kVTVideoDecoderMalfunctionErr,
               0);
    // A frame that has not come out within the decoder's delay never will.
    for (auto& [i, f] : frames_)
      if (i <= index - decoder_->Delay() && !f.done) Complete(f, noErr, kVTDecodeInfo_FrameDropped);
  }
  Emit();
}

void DecoderWorker::OnPicture(const codecs::DecodedPicture& picture) {
  auto it = frames_.find(picture.index);
  if (it == frames_.end() || it->second.done) return;
  Frame& frame = it->second;
  if (OSStatus injected = TakeDecodedPictureFailure()) {
    Complete(frame, injected, 0);
  } else if (!frame.output) {
    Complete(frame, noErr, kVTDecodeInfo_FrameDropped);
  } else {
    OSStatus status = MakeImage(picture, &frame.image);
    Complete(frame, status, status == noErr ? kVTDecodeInfo_ImageBufferModifiable : 0);
  }
  Emit();
}

OSStatus DecoderWorker::MakeImage(const codecs::DecodedPicture& picture, cf::Ref<CVPixelBufferRef>* out) {
  OSType natural = BiPlanarFormatFor(picture.depth, picture.full_range);
  if (!natural) return kVTVideoDecoderUnsupportedDataFormatErr;
  if (!config_.formats.empty() &&
      std::find(config_.formats.begin(), config_.formats.end(), natural) == config_.formats.end())
    return kVTPixelTransferNotSupportedErr;
  if (!pool_ || pool_width_ != picture.width || pool_height_ != picture.height || pool_format_ != natural) {
    pool_ = MakePool(picture.width, picture.height, natural, config_.surface_properties.get());
    pool_width_ = picture.width;
    pool_height_ = picture.height;
    pool_format_ = natural;
  }
  CVPixelBufferRef pixels = nullptr;
  CVReturn cv = !pool_ || TakeAllocationFailure()
                    ? CVReturn{kCVReturnAllocationFailed}
                    : CVPixelBufferPoolCreatePixelBuffer(nullptr, pool_.get(), &pixels);
  if (cv != kCVReturnSuccess || !pixels) return kVTAllocationFailedErr;
  out->reset(pixels);
  if (CVPixelBufferLockBaseAddress(pixels, 0) != kCVReturnSuccess) {
    out->reset(nullptr);
    return kVTAllocationFailedErr;
  }
  WritePicture(pixels, picture);
  CVPixelBufferUnlockBaseAddress(pixels, 0);
  // A buffer from the pool may keep the attachments of an earlier picture.
  CVBufferRemoveAllAttachments(pixels);
  AttachDescription(pixels, picture);
  return noErr;
}

void DecoderWorker::Complete(Frame& frame, OSStatus status, VTDecodeInfoFlags flags) {
  frame.done = true;
  frame.status = status;
  frame.flags = flags | (frame.async ? kVTDecodeInfo_Asynchronous : 0);
  if (status != noErr || (flags & kVTDecodeInfo_FrameDropped)) frame.image.reset(nullptr);
}

void DecoderWorker::CompleteAll(OSStatus status) {
  for (auto& [index, frame] : frames_)
    if (!frame.done) Complete(frame, status, kVTDecodeInfo_FrameDropped);
  Emit();
}

// Frames of temporal processing go as soon as they are done (the decoder
// gives them in presentation order); the others wait for every earlier one.
void DecoderWorker::Emit() {
  for (auto it = frames_.begin(); it != frames_.end();) {
    Frame& f = it->second;
    if (!f.done || (!f.temporal && it != frames_.begin())) {
      ++it;
      continue;
    }
    Frame out = std::move(f);
    it = frames_.erase(it);
    config_.output.decompressionOutputCallback(config_.output.decompressionOutputRefCon, out.refcon, out.status,
                                                out.flags, out.image.get(), out.pts, out.duration);
  }
}

}  // namespace qrb::vt
