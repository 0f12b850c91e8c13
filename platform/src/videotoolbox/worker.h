// The thread of a compression session: it owns the encoder, encodes the
// queued frames in order and calls the output callback, once per frame.
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <VideoToolbox/VTCompressionSession.h>

#include <map>
#include <memory>
#include <mutex>

#include "av_encoder.h"
#include "job_thread.h"
#include "properties.h"

namespace qrb::vt {

class Worker : public std::enable_shared_from_this<Worker> {
 public:
  Worker(codecs::EncoderCodec codec, int width, int height, VTCompressionOutputCallback callback, void* refcon);
  void Start();

  // Property access under the worker's lock; a changed bit rate reaches the
  // encoder before the next frame.
  OSStatus SetProperty(CFStringRef key, CFTypeRef value);
  CFTypeRef CopyProperty(bool hardware, CFStringRef key, OSStatus* status);

  OSStatus Prepare();
  OSStatus Submit(CVPixelBufferRef pixels, CMTime pts, CMTime duration, bool force_key, void* frame_refcon);
  // Waits until every frame submitted before has been delivered.
  OSStatus Complete();
  // Delivers what is pending and ends the thread (joined unless called on it).
  void Stop();
  bool on_worker_thread() const { return thread_.on_thread(); }

 private:
  enum class Kind { kFrame, kPrepare, kComplete, kQuit };
  struct Job {
    Kind kind;
    cf::Ref<CVPixelBufferRef> pixels{};
    CMTime pts{}, duration{};
    bool force_key = false;
    void* frame_refcon = nullptr;
    std::shared_ptr<std::promise<OSStatus>> reply{};
  };
  struct InFlight {
    void* frame_refcon;
    CMTime pts, duration;
  };

  OSStatus Post(Job job);
  void Run();
  void Encode(Job& job);
  OSStatus EnsureOpen();
  OSStatus Drain();
  void Deliver(codecs::EncodedPacket packet);
  void Fail(void* frame_refcon, OSStatus status, VTEncodeInfoFlags flags);
  cf::Ref<CMSampleBufferRef> MakeSample(const codecs::EncodedPacket& packet, const InFlight& info);

  const codecs::EncoderCodec codec_;
  const int width_, height_;
  const VTCompressionOutputCallback callback_;
  void* const refcon_;

  std::mutex mutex_;  // of the properties
  Properties props_;
  bool bit_rate_changed_ = false;
  JobThread<Job> thread_;

  // Used on the worker thread only.
  AvEncoder encoder_;
  cf::Ref<CMFormatDescriptionRef> format_;
  int64_t next_index_ = 0;
  std::map<int64_t, InFlight> in_flight_;
};

}  // namespace qrb::vt
