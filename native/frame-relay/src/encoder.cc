// The encoder's lifecycle: prepare (GPU objects, compression session,
// warm-up, pacing thread), stop, bit-rate changes, diagnostics and poll.
#include "encoder.h"

#include <pthread/qos.h>

#include <cmath>
#include <cstring>

#include "host_clock.h"
#include "metal_objects.h"
#include "relay_shaders.h"

namespace FrameRelay {

namespace {

CFNumberRef Int32Number(int32_t value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); }

// Sets one property, taking over `value`.
bool SetProperty(VTCompressionSessionRef session, CFStringRef key, CFTypeRef value) {
  OSStatus status = VTSessionSetProperty(session, key, value);
  CFRelease(value);
  return status == noErr;
}

CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

}  // namespace

Encoder::Encoder(const EncoderConfig& config)
    : config_(config),
      maxPending_(config.softwareRequested ? 20 : 12),
      maxBufferedInputs_(config.fps == 60 ? 10 : 8),
      currentBitrate_(config.videoBitrate) {}

Encoder::~Encoder() {
  Stop();
  if (textureCache_) CFRelease(textureCache_);
  ReleaseObject(conversionPipeline_);
  ReleaseObject(commandQueue_);
  ReleaseObject(device_);
}

bool Encoder::ClaimPrepare() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Once stopping or after a failed setup, a prepare only fails (it starts no
  // pacing thread).
  if (prepareClaimed_ && !stopping_ && !setupFailed_) return false;
  prepareClaimed_ = true;
  return true;
}

std::string Encoder::Prepare() {
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);  // a stop waits for the prepare
  {
    // A stopped encoder, or one whose setup failed (its objects stay until
    // it goes), never runs again: make no second session for it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || setupFailed_) return "VIDEO_ENCODER_PROFILE_UNAVAILABLE";
  }
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  bool ok = MakeGpuObjects() && MakeSession() && SetSessionProperties() && WarmUp();
  pool->drain();
  std::lock_guard<std::mutex> lock(mutex_);
  setupFailed_ = !ok;
  if (ok && !stopping_) {
    running_ = true;
    pacingThread_ = std::thread([this] { Pace(); });
    return "";
  }
  return "VIDEO_ENCODER_PROFILE_UNAVAILABLE";
}

bool Encoder::MakeGpuObjects() {
  device_ = MTLCreateSystemDefaultDevice();
  if (!device_) return false;
  commandQueue_ = device_->newCommandQueue();
  EnsureRelayShadersRegistered();
  NS::Error* error = nullptr;
  MTL::Library* library =
      device_->newLibrary(NS::String::string(kConversionShaderSource, NS::UTF8StringEncoding), nullptr, &error);
  if (library) {
    MTL::Function* function = library->newFunction(NS::String::string("fitAndConvert", NS::UTF8StringEncoding));
    if (function) conversionPipeline_ = device_->newComputePipelineState(function, &error);
    ReleaseObject(function);
    library->release();
  }
  if (!conversionPipeline_ || !commandQueue_) return false;
  return CVMetalTextureCacheCreate(nullptr, nullptr, device_, nullptr, &textureCache_) == kCVReturnSuccess;
}

bool Encoder::MakeSession() {
  CFMutableDictionaryRef encoderSpecification = NewDictionary();
  if (config_.softwareRequested) {
    CFDictionarySetValue(encoderSpecification, kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder,
                         kCFBooleanFalse);
  } else {
    CFDictionarySetValue(encoderSpecification, kVTVideoEncoderSpecification_RequireHardwareAcceleratedVideoEncoder,
                         kCFBooleanTrue);
  }
  CFMutableDictionaryRef attributes = NewDictionary();
  CFNumberRef format = Int32Number(static_cast<int32_t>(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange));
  CFDictionarySetValue(attributes, kCVPixelBufferPixelFormatTypeKey, format);
  CFRelease(format);
  CFDictionarySetValue(attributes, kCVPixelBufferMetalCompatibilityKey, kCFBooleanTrue);
  CFMutableDictionaryRef surfaceProperties = NewDictionary();
  CFDictionarySetValue(attributes, kCVPixelBufferIOSurfacePropertiesKey, surfaceProperties);
  CFRelease(surfaceProperties);
  VTCompressionSessionRef session = nullptr;
  OSStatus status = VTCompressionSessionCreate(nullptr, config_.width, config_.height, config_.codecType,
                                               encoderSpecification, attributes, nullptr, Output, this, &session);
  CFRelease(encoderSpecification);
  CFRelease(attributes);
  if (status != noErr || !session) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  session_ = session;
  return true;
}

bool Encoder::SetSessionProperties() {
  bool realTime = config_.softwareRequested || int64_t{config_.width} * config_.height < 8294400;
  CFStringRef profile = config_.codecType == kCMVideoCodecType_HEVC ? kVTProfileLevel_HEVC_Main_AutoLevel
                                                                    : kVTProfileLevel_H264_High_AutoLevel;
  bool ok = SetProperty(session_, kVTCompressionPropertyKey_RealTime,
                        CFRetain(realTime ? kCFBooleanTrue : kCFBooleanFalse)) &&
            SetProperty(session_, kVTCompressionPropertyKey_AllowFrameReordering, CFRetain(kCFBooleanFalse)) &&
            SetProperty(session_, kVTCompressionPropertyKey_AverageBitRate, Int32Number(config_.videoBitrate)) &&
            SetProperty(session_, kVTCompressionPropertyKey_ExpectedFrameRate, Int32Number(config_.fps)) &&
            SetProperty(session_, kVTCompressionPropertyKey_MaxKeyFrameInterval, Int32Number(config_.keyInterval)) &&
            SetProperty(session_, kVTCompressionPropertyKey_ProfileLevel, CFRetain(profile));
  if (!ok) return false;
  CFTypeRef usingHardware = nullptr;
  if (VTSessionCopyProperty(session_, kVTCompressionPropertyKey_UsingHardwareAcceleratedVideoEncoder, nullptr,
                            &usingHardware) == noErr && usingHardware) {
    std::lock_guard<std::mutex> lock(mutex_);
    hardware_ = usingHardware == kCFBooleanTrue;
  }
  if (usingHardware) CFRelease(usingHardware);
  if (hardware_ == config_.softwareRequested) return false;  // the backend is not the one asked for
  return VTCompressionSessionPrepareToEncodeFrames(session_) == noErr;
}

// One video-range black frame through the session, its output ignored.
bool Encoder::WarmUp() {
  CVPixelBufferRef pixel = MakePixel();
  if (!pixel) return false;
  bool ok = CVPixelBufferLockBaseAddress(pixel, 0) == kCVReturnSuccess;
  if (ok) {
    for (size_t plane = 0; plane < 2; ++plane) {
      std::memset(CVPixelBufferGetBaseAddressOfPlane(pixel, plane), plane == 0 ? 16 : 128,
                  CVPixelBufferGetBytesPerRowOfPlane(pixel, plane) * CVPixelBufferGetHeightOfPlane(pixel, plane));
    }
    CVPixelBufferUnlockBaseAddress(pixel, 0);
  }
  if (ok) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      warmingUp_ = true;
    }
    ok = VTCompressionSessionEncodeFrame(session_, pixel, CMTimeMake(0, 1000000), CMTimeMake(1, config_.fps),
                                         nullptr, nullptr, nullptr) == noErr;
    ok = VTCompressionSessionCompleteFrames(session_, kCMTimeInvalid) == noErr && ok;
    std::lock_guard<std::mutex> lock(mutex_);
    warmingUp_ = false;
  }
  CVPixelBufferRelease(pixel);
  return ok;
}

CVPixelBufferRef Encoder::MakePixel() {
  VTCompressionSessionRef session = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_) session = static_cast<VTCompressionSessionRef>(const_cast<void*>(CFRetain(session_)));
  }
  CVPixelBufferPoolRef pool = session ? VTCompressionSessionGetPixelBufferPool(session) : nullptr;
  if (pool) CVPixelBufferPoolRetain(pool);
  if (session) CFRelease(session);
  if (!pool) return nullptr;
  CFMutableDictionaryRef aux = NewDictionary();
  CFNumberRef threshold = Int32Number(maxPending_ + static_cast<int32_t>(maxBufferedInputs_) + 2);
  CFDictionarySetValue(aux, kCVPixelBufferPoolAllocationThresholdKey, threshold);
  CFRelease(threshold);
  CVPixelBufferRef pixel = nullptr;
  CVReturn status = CVPixelBufferPoolCreatePixelBufferWithAuxAttributes(nullptr, pool, aux, &pixel);
  CFRelease(aux);
  CVPixelBufferPoolRelease(pool);
  if (status != kCVReturnSuccess || !pixel) return nullptr;
  CVBufferSetAttachment(pixel, kCVImageBufferColorPrimariesKey, kCVImageBufferColorPrimaries_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(pixel, kCVImageBufferTransferFunctionKey, kCVImageBufferTransferFunction_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  CVBufferSetAttachment(pixel, kCVImageBufferYCbCrMatrixKey, kCVImageBufferYCbCrMatrix_ITU_R_709_2,
                        kCVAttachmentMode_ShouldPropagate);
  return pixel;
}

void Encoder::Stop() {
  {
    // Set first, so that a prepare still running ends without a clock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      stopping_ = true;
      stopUs_ = NowMicros();
    }
  }
  condition_.notify_all();
  std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
  if (pacingThread_.joinable()) pacingThread_.join();
  // The pacing thread is gone: nothing but this uses the session now.
  VTCompressionSessionRef session = session_;
  if (session) {
    if (VTCompressionSessionCompleteFrames(session, kCMTimeInvalid) != noErr) {
      std::lock_guard<std::mutex> lock(mutex_);
      StoreErrorLocked("VIDEO_ENCODER_FLUSH_FAILED");
    }
    condition_.notify_all();
    VTCompressionSessionInvalidate(session);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      session_ = nullptr;
    }
    CFRelease(session);
  }
  std::deque<SampledInput> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(inputs_);
  }
  for (SampledInput& input : dropped) CVPixelBufferRelease(input.pixel);
}

void Encoder::Shutdown() {
  Stop();
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait_for(lock, std::chrono::seconds(5), [this] { return conversionsInFlight_ == 0; });
}

void Encoder::RequestKeyframe() {
  std::lock_guard<std::mutex> lock(mutex_);
  keyframeRequested_ = true;
}

bool Encoder::SetVideoBitrateKbps(double kbps) {
  if (!std::isfinite(kbps) || kbps < 500 || kbps > 200000) return false;
  auto bps = static_cast<int32_t>(std::round(kbps * 1000));
  VTCompressionSessionRef session = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_ || !errorText_.empty() || !session_) return false;
    if (bps == currentBitrate_) return true;
    session = static_cast<VTCompressionSessionRef>(const_cast<void*>(CFRetain(session_)));
  }
  bool set = SetProperty(session, kVTCompressionPropertyKey_AverageBitRate, Int32Number(bps));
  CFRelease(session);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!set || stopping_ || !errorText_.empty()) return false;
  currentBitrate_ = bps;
  return true;
}

bool Encoder::Poll(uint32_t max, std::vector<PolledPacket>* out, std::string* error) {
  std::deque<EncoderPacket> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!errorText_.empty()) {
      *error = errorText_;
      return false;
    }
    while (taken.size() < max && !packets_.empty()) {
      queuedBytes_ -= packets_.front().data.size();
      taken.push_back(std::move(packets_.front()));
      packets_.pop_front();
    }
  }
  for (EncoderPacket& p : taken) {
    out->push_back(PolledPacket{
        .data = std::move(p.data),
        .timestampUs = CMTimeConvertScale(p.timestamp, 1000000, kCMTimeRoundingMethod_RoundHalfAwayFromZero).value,
        .keyFrame = p.keyFrame,
        .decoderDescription = std::move(p.decoderDescription),
    });
  }
  return true;
}

int64_t Encoder::PacketDurationUs() const { return std::llround(1000000.0 / config_.fps); }

EncoderDiagnostics Encoder::Diagnostics() {
  std::lock_guard<std::mutex> lock(mutex_);
  return EncoderDiagnostics{
      .hardware = hardware_,
      .softwareRequested = config_.softwareRequested,
      .hevc = config_.codecType == kCMVideoCodecType_HEVC,
      .currentBitrate = currentBitrate_,
      .input = input_,
      .scheduled = scheduled_,
      .encoded = encoded_,
      .repeatedInput = repeatedInput_,
      .discardedInput = discardedInput_,
      .peakBufferedInputs = peakBufferedInputs_,
      .peakPending = peakPending_,
      .queuedPackets = packets_.size(),
      .firstInputUs = firstInputUs_,
      .originUs = originUs_,
      .stopUs = stopUs_,
      .maxLatenessUs = maxLatenessUs_,
  };
}

void Encoder::StoreErrorLocked(const char* code) {
  if (errorText_.empty()) errorText_ = code;
}

uint64_t Encoder::FrameTimeUs(uint64_t n) const { return FrameStartUs(n, config_.fps); }

}  // namespace FrameRelay
