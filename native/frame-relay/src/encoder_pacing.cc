// The encoder's data path: GPU conversion of submitted textures into the
// input queue, the pacing thread's frame clock, and the session's output.
#include <pthread/qos.h>

#include <algorithm>
#include <chrono>

#include "encoder.h"
#include "host_clock.h"
#include "metal_objects.h"
#include "relay_shaders.h"

namespace FrameRelay {

namespace {

constexpr uint64_t kOverloadUs = 500000;

CVMetalTextureRef PlaneTexture(CVMetalTextureCacheRef cache, CVPixelBufferRef pixel, size_t plane,
                               MTL::PixelFormat format) {
  CVMetalTextureRef texture = nullptr;
  CVMetalTextureCacheCreateTextureFromImage(nullptr, cache, pixel, nullptr, format,
                                            CVPixelBufferGetWidthOfPlane(pixel, plane),
                                            CVPixelBufferGetHeightOfPlane(pixel, plane), plane, &texture);
  return texture;
}

Geometry FitGeometry(const SubmitRequest& r, int32_t outWidth, int32_t outHeight) {
  float scale = std::min(static_cast<float>(outWidth) / r.width, static_cast<float>(outHeight) / r.height);
  return Geometry{
      .origin = {static_cast<float>(r.x), static_cast<float>(r.y)},
      .size = {static_cast<float>(r.width), static_cast<float>(r.height)},
      .offset = {(outWidth - scale * r.width) / 2, (outHeight - scale * r.height) / 2},
      .scale = scale,
      .topDown = r.topDown ? 1u : 0u,
  };
}

void ReleaseTexture(CVMetalTextureRef& texture) {
  if (texture) CFRelease(texture);
  texture = nullptr;
}

}  // namespace

std::string Encoder::Submit(const SubmitRequest& request, ConversionCompletion done) {
  uint64_t arrivalUs = NowMicros();
  CVPixelBufferRef pixel = MakePixel();
  if (!pixel) return "VIDEO_ENCODER_PIXEL_POOL_FULL";
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  MTL::Texture* source = device_ ? NewSourceTexture(device_, request.surface) : nullptr;
  CVMetalTextureRef luma = PlaneTexture(textureCache_, pixel, 0, MTL::PixelFormatR8Unorm);
  CVMetalTextureRef chroma = luma ? PlaneTexture(textureCache_, pixel, 1, MTL::PixelFormatRG8Unorm) : nullptr;
  MTL::CommandBuffer* buffer = commandQueue_ ? commandQueue_->commandBuffer() : nullptr;
  MTL::ComputeCommandEncoder* encoder = buffer ? buffer->computeCommandEncoder() : nullptr;
  if (!source || !luma || !chroma || !encoder) {
    if (encoder) encoder->endEncoding();
    ReleaseTexture(luma);
    ReleaseTexture(chroma);
    if (source) source->release();
    CVPixelBufferRelease(pixel);
    pool->drain();
    return "VIDEO_ENCODER_METAL_CONFIGURATION_FAILED";
  }
  Geometry geometry = FitGeometry(request, config_.width, config_.height);
  encoder->setComputePipelineState(conversionPipeline_);
  encoder->setTexture(source, 0);
  encoder->setTexture(CVMetalTextureGetTexture(luma), 1);
  encoder->setTexture(CVMetalTextureGetTexture(chroma), 2);
  encoder->setBytes(&geometry, sizeof geometry, 0);
  encoder->dispatchThreads(MTL::Size(config_.width / 2, config_.height / 2, 1), MTL::Size(16, 8, 1));
  encoder->endEncoding();
  source->release();  // the command buffer keeps it until it completes
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++conversionsInFlight_;
  }
  int64_t frameNumber = request.frameNumber;
  auto self = shared_from_this();
  buffer->addCompletedHandler([self, pixel, frameNumber, arrivalUs, luma, chroma, done](MTL::CommandBuffer* b) mutable {
    self->ConversionDone(b->status() == MTL::CommandBufferStatusCompleted, pixel, frameNumber, arrivalUs, done);
    ReleaseTexture(luma);
    ReleaseTexture(chroma);
    done = nullptr;
    // Last: a shutdown waiting for this may let the environment, and with it
    // the completion's thread-safe function, go as soon as the count drops.
    self->ConversionFinished();
  });
  buffer->commit();
  pool->drain();
  return "";
}

// Takes over the retain of `pixel`.
void Encoder::ConversionDone(bool completed, CVPixelBufferRef pixel, int64_t frameNumber, uint64_t arrivalUs,
                             const ConversionCompletion& done) {
  std::string result;
  CVPixelBufferRef dropped = pixel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!completed) {
      StoreErrorLocked("VIDEO_ENCODER_METAL_CONVERSION_FAILED");
      result = "VIDEO_ENCODER_METAL_CONVERSION_FAILED";
    } else if (!errorText_.empty() || stopping_) {
      // The conversion itself succeeded: the input is dropped, the promise
      // still resolves (the counters tell the host it was never taken).
    } else {
      if (firstInputUs_ == 0) firstInputUs_ = NowMicros();
      dropped = nullptr;
      if (inputs_.size() >= maxBufferedInputs_) {
        if (inputs_.front().frameNumber != lastFrameNumber_) ++discardedInput_;
        dropped = inputs_.front().pixel;
        inputs_.pop_front();
      }
      inputs_.push_back(SampledInput{.pixel = pixel, .frameNumber = frameNumber, .arrivalUs = arrivalUs});
      peakBufferedInputs_ = std::max<uint64_t>(peakBufferedInputs_, inputs_.size());
      ++input_;
    }
  }
  condition_.notify_all();
  if (dropped) CVPixelBufferRelease(dropped);
  done(result);
}

void Encoder::ConversionFinished() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --conversionsInFlight_;
  }
  condition_.notify_all();
}

void Encoder::Pace() {
  pthread_set_qos_class_self_np(QOS_CLASS_USER_INITIATED, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait(lock, [this] { return !inputs_.empty() || stopping_ || !errorText_.empty(); });
  if (stopping_ || !errorText_.empty()) return;
  originUs_ = NowMicros();
  uint64_t firstArrival = inputs_.front().arrivalUs;
  uint64_t tolerance = config_.fps == 60 ? 80000 : 20000;
  while (PaceOneFrame(lock, firstArrival, tolerance)) {
  }
}

// One turn of the frame clock; false when the pacing thread ends.
bool Encoder::PaceOneFrame(std::unique_lock<std::mutex>& lock, uint64_t firstArrival, uint64_t tolerance) {
  if (!errorText_.empty()) return false;
  uint64_t n = scheduled_;
  uint64_t due = originUs_ + FrameTimeUs(n);
  if (stopping_) {
    if (due >= stopUs_) return false;
    if (config_.fps == 60 && inputs_.size() == 1 && inputs_.front().frameNumber == lastFrameNumber_) return false;
    tolerance = 0;
  }
  uint64_t deadline = due + tolerance;
  uint64_t now = NowMicros();
  if (now < deadline) {
    condition_.wait_for(lock, std::chrono::microseconds(deadline - now));
    return true;
  }
  uint64_t lateness = now - deadline;
  if (lateness > kOverloadUs) {
    StoreErrorLocked("VIDEO_ENCODER_PROFILE_OVERLOAD");
    condition_.notify_all();
    return false;
  }
  if (pending_ >= maxPending_) {
    condition_.wait_for(lock, std::chrono::milliseconds(4));
    return true;
  }
  if (inputs_.empty()) return false;  // only stop empties the queue
  maxLatenessUs_ = std::max(maxLatenessUs_, lateness);
  ChooseInputLocked(firstArrival + FrameTimeUs(n));
  SampledInput& chosen = inputs_.front();
  CVPixelBufferRef pixel = CVPixelBufferRetain(chosen.pixel);
  bool keyFrame = keyframeRequested_;
  keyframeRequested_ = false;
  if (chosen.frameNumber == lastFrameNumber_) ++repeatedInput_;
  lastFrameNumber_ = chosen.frameNumber;
  scheduled_ = n + 1;
  peakPending_ = std::max(peakPending_, ++pending_);
  lock.unlock();
  EncodePaced(pixel, n, keyFrame);
  lock.lock();
  CVPixelBufferRelease(pixel);
  return true;
}

void Encoder::ChooseInputLocked(uint64_t target) {
  auto popFront = [this] {
    CVPixelBufferRelease(inputs_.front().pixel);
    inputs_.pop_front();
  };
  if (config_.fps == 60) {
    // Inputs are used in arrival order, one step per frame.
    if (inputs_.size() >= 2 && inputs_.front().frameNumber == lastFrameNumber_) popFront();
    return;
  }
  auto distance = [target](uint64_t arrival) { return arrival > target ? arrival - target : target - arrival; };
  while (inputs_.size() >= 2 && distance(inputs_[1].arrivalUs) < distance(inputs_[0].arrivalUs)) {
    if (inputs_.front().frameNumber != lastFrameNumber_) ++discardedInput_;
    popFront();
  }
}

void Encoder::EncodePaced(CVPixelBufferRef pixel, uint64_t n, bool keyFrame) {
  CFDictionaryRef properties = nullptr;
  if (keyFrame) {
    const void* keys[] = {kVTEncodeFrameOptionKey_ForceKeyFrame};
    const void* values[] = {kCFBooleanTrue};
    properties = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                    &kCFTypeDictionaryValueCallBacks);
  }
  CMTime pts = CMTimeMake(static_cast<int64_t>(originUs_ + FrameTimeUs(n)), 1000000);
  CMTime duration = CMTimeMake(static_cast<int64_t>(FrameTimeUs(n + 1) - FrameTimeUs(n)), 1000000);
  OSStatus status = VTCompressionSessionEncodeFrame(session_, pixel, pts, duration, properties, nullptr, nullptr);
  if (properties) CFRelease(properties);
  if (status != noErr) {
    std::lock_guard<std::mutex> lock(mutex_);
    StoreErrorLocked("VIDEO_ENCODER_SUBMIT_FAILED");
    condition_.notify_all();
  }
}

void Encoder::Output(void* refcon, void*, OSStatus status, VTEncodeInfoFlags flags, CMSampleBufferRef sample) {
  static_cast<Encoder*>(refcon)->OnOutput(status, flags, sample);
}

void Encoder::OnOutput(OSStatus status, VTEncodeInfoFlags flags, CMSampleBufferRef sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (warmingUp_) return;
  if (pending_ > 0) --pending_;
  condition_.notify_all();
  if (!errorText_.empty()) return;
  if (status != noErr || (flags & kVTEncodeInfo_FrameDropped) || !sample || !CMSampleBufferDataIsReady(sample)) {
    StoreErrorLocked("VIDEO_ENCODER_HARDWARE_FRAME_DROPPED");
    return;
  }
  EncoderPacket packet;
  if (!MakePacketLocked(sample, &packet)) return;
  ++encoded_;
  queuedBytes_ += packet.data.size();
  packets_.push_back(std::move(packet));
}

bool Encoder::MakePacketLocked(CMSampleBufferRef sample, EncoderPacket* packet) {
  CMBlockBufferRef data = CMSampleBufferGetDataBuffer(sample);
  size_t length = data ? CMBlockBufferGetDataLength(data) : 0;
  if (length == 0 || packets_.size() >= kMaxQueuedPackets || queuedBytes_ + length > kMaxQueuedPacketBytes) {
    StoreErrorLocked("VIDEO_ENCODER_PACKET_QUEUE_FULL");
    return false;
  }
  packet->timestamp = CMSampleBufferGetPresentationTimeStamp(sample);
  CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, false);
  packet->keyFrame = true;
  if (attachments && CFArrayGetCount(attachments) > 0) {
    auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(attachments, 0));
    packet->keyFrame = !CFDictionaryContainsKey(first, kCMSampleAttachmentKey_NotSync);
  }
  if (packet->keyFrame) {
    packet->decoderDescription = DecoderDescription(CMSampleBufferGetFormatDescription(sample), config_.codecType);
    if (packet->decoderDescription.empty()) {
      StoreErrorLocked(config_.codecType == kCMVideoCodecType_HEVC ? "VIDEO_ENCODER_HEVC_CONFIGURATION_INVALID"
                                                                    : "VIDEO_ENCODER_H264_CONFIGURATION_INVALID");
      return false;
    }
  }
  packet->data.resize(length);
  if (CMBlockBufferCopyDataBytes(data, 0, length, packet->data.data()) != noErr) {
    StoreErrorLocked("VIDEO_ENCODER_PACKET_COPY_FAILED");
    return false;
  }
  return true;
}

}  // namespace FrameRelay
