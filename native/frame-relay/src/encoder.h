// The video encoder: converts host BGRA textures on the GPU into BT.709
// video-range 4:2:0 pixel buffers, paces them on its own frame clock
// (exactly `fps` frames per second from the first input, repeating or
// dropping inputs) into a VideoToolbox compression session, and keeps the
// encoded H.264 or HEVC access units until the host polls them.
#pragma once
#include <CoreVideo/CoreVideo.h>
#include <IOSurface/IOSurface.h>
#include <Metal/Metal.hpp>
#include <VideoToolbox/VideoToolbox.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder_config.h"

namespace FrameRelay {

struct SubmitRequest {
  IOSurfaceRef surface = nullptr;  // validated, not null
  int32_t x = 0, y = 0, width = 0, height = 0;
  int64_t frameNumber = 0;
  bool topDown = false;
};

// Called once from the GPU's completion thread: "" when the conversion
// completed (its input queued, or dropped by a stopping or failed encoder),
// else the code to reject with.
using ConversionCompletion = std::function<void(std::string error)>;

struct PolledPacket {
  std::vector<uint8_t> data;
  int64_t timestampUs = 0;
  bool keyFrame = false;
  std::vector<uint8_t> decoderDescription;
};

struct EncoderDiagnostics {
  bool hardware = false;
  bool softwareRequested = false;
  bool hevc = false;
  int32_t currentBitrate = 0;
  uint64_t input = 0, scheduled = 0, encoded = 0, repeatedInput = 0, discardedInput = 0, peakBufferedInputs = 0;
  int32_t peakPending = 0;
  uint64_t queuedPackets = 0;
  uint64_t firstInputUs = 0, originUs = 0, stopUs = 0, maxLatenessUs = 0;
};

inline constexpr size_t kMaxQueuedPackets = 120;
inline constexpr uint64_t kMaxQueuedPacketBytes = 16777216;

class Encoder : public std::enable_shared_from_this<Encoder> {
 public:
  explicit Encoder(const EncoderConfig& config);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Claims the one prepare this encoder gets; false for every later call.
  bool ClaimPrepare();
  // The prepare work (a worker thread): "" or the error code.
  std::string Prepare();
  // Finishes the frames due before now, flushes and ends the session.
  void Stop();
  // Stop() and wait for the conversions still on the GPU.
  void Shutdown();

  // Starts the conversion; "" when `done` will be called, else the code to throw.
  std::string Submit(const SubmitRequest& request, ConversionCompletion done);
  void RequestKeyframe();
  bool SetVideoBitrateKbps(double kbps);
  // False with `*error` set when the encoder failed.
  bool Poll(uint32_t max, std::vector<PolledPacket>* out, std::string* error);
  EncoderDiagnostics Diagnostics();
  int64_t PacketDurationUs() const;

 private:
  struct SampledInput {
    CVPixelBufferRef pixel;  // owned: one retain
    int64_t frameNumber;
    uint64_t arrivalUs;
  };
  struct EncoderPacket {
    CMTime timestamp;
    bool keyFrame;
    std::vector<uint8_t> data;
    std::vector<uint8_t> decoderDescription;
  };

  // Prepare steps; each false means the prepare failed.
  bool MakeGpuObjects();
  bool MakeSession();
  bool SetSessionProperties();
  bool WarmUp();
  CVPixelBufferRef MakePixel();

  void ConversionDone(bool completed, CVPixelBufferRef pixel, int64_t frameNumber, uint64_t arrivalUs,
                      const ConversionCompletion& done);
  // A conversion's completion handler has run to its end.
  void ConversionFinished();
  void Pace();
  bool PaceOneFrame(std::unique_lock<std::mutex>& lock, uint64_t firstArrival, uint64_t tolerance);
  void ChooseInputLocked(uint64_t target);
  void EncodePaced(CVPixelBufferRef pixel, uint64_t n, bool keyFrame);
  static void Output(void* refcon, void* frameRefcon, OSStatus status, VTEncodeInfoFlags flags,
                     CMSampleBufferRef sample);
  void OnOutput(OSStatus status, VTEncodeInfoFlags flags, CMSampleBufferRef sample);
  bool MakePacketLocked(CMSampleBufferRef sample, EncoderPacket* packet);
  void StoreErrorLocked(const char* code);
  uint64_t FrameTimeUs(uint64_t n) const;

  const EncoderConfig config_;
  const int32_t maxPending_;
  const size_t maxBufferedInputs_;

  MTL::Device* device_ = nullptr;
  MTL::CommandQueue* commandQueue_ = nullptr;
  MTL::ComputePipelineState* conversionPipeline_ = nullptr;
  CVMetalTextureCacheRef textureCache_ = nullptr;
  VTCompressionSessionRef session_ = nullptr;

  std::mutex lifecycleMutex_;  // prepare and stop, one at a time
  std::mutex mutex_;
  std::condition_variable condition_;
  std::thread pacingThread_;
  std::deque<SampledInput> inputs_;
  std::deque<EncoderPacket> packets_;
  std::string errorText_;
  bool prepareClaimed_ = false;
  bool warmingUp_ = false;
  bool stopping_ = false;
  bool running_ = false;
  bool keyframeRequested_ = true;
  uint64_t queuedBytes_ = 0;
  uint64_t input_ = 0;
  int64_t lastFrameNumber_ = INT64_MIN;  // no frame handed over yet
  uint64_t scheduled_ = 0, encoded_ = 0, repeatedInput_ = 0, discardedInput_ = 0, peakBufferedInputs_ = 0;
  int32_t pending_ = 0, peakPending_ = 0;
  bool hardware_ = false;
  int32_t currentBitrate_;
  uint64_t firstInputUs_ = 0, originUs_ = 0, stopUs_ = 0, maxLatenessUs_ = 0;
  uint32_t conversionsInFlight_ = 0;
};

}  // namespace FrameRelay
