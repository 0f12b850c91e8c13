// The thread of a decompression session: it owns the software decoder,
// decodes the queued samples in order, writes the pictures into pixel
// buffers of the session's pool and calls the output callback, once per
// frame, in presentation or decode order as each frame asked.
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CVPixelBufferPool.h>
#include <VideoToolbox/VTDecompressionSession.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "../codecs/codec_library.h"
#include "job_thread.h"

namespace qrb::vt {

struct DecoderConfig {
  codecs::DecoderCodec codec = codecs::DecoderCodec::kH264;
  std::vector<uint8_t> record;   // the configuration record, may be empty
  std::vector<OSType> formats;   // wanted pixel formats; empty: the picture's own
  cf::Ref<CFDictionaryRef> surface_properties;  // may be null
  VTDecompressionOutputCallbackRecord output{};
};

class DecoderWorker : public std::enable_shared_from_this<DecoderWorker> {
 public:
  explicit DecoderWorker(DecoderConfig config);
  // Opens the decoder and starts the thread.
  OSStatus Start();
  // Queues one sample; unless `flags` ask for asynchronous decompression,
  // waits until it has been decoded.
  OSStatus Submit(std::vector<uint8_t> data, CMTime pts, CMTime duration, VTDecodeFrameFlags flags,
                  void* frame_refcon);
  // Decodes what is queued and emits every frame (the decoder's delayed ones
  // too); with `wait`, returns when that is done.
  OSStatus Finish(bool wait);
  // Reports the frames not yet emitted as invalid and ends the thread
  // (joined unless called on it).
  void Stop();
  bool on_worker_thread() const { return thread_.on_thread(); }
  bool last_async() const { return last_async_.load(); }

 private:
  enum class Kind { kSample, kFinish, kQuit };
  struct Frame {
    void* refcon = nullptr;
    CMTime pts{}, duration{};
    bool temporal = false, output = true, async = false;
    bool done = false;
    OSStatus status = noErr;
    VTDecodeInfoFlags flags = 0;
    cf::Ref<CVPixelBufferRef> image{};
  };
  struct Job {
    Kind kind;
    std::vector<uint8_t> data{};
    Frame frame{};
    std::shared_ptr<std::promise<OSStatus>> reply{};
  };

  void Run();
  void Decode(Job& job);
  void OnPicture(const codecs::DecodedPicture& picture);
  OSStatus MakeImage(const codecs::DecodedPicture& picture, cf::Ref<CVPixelBufferRef>* out);
  void Complete(Frame& frame, OSStatus status, VTDecodeInfoFlags flags);
  void CompleteAll(OSStatus status);
  void Emit();

  const DecoderConfig config_;
  std::atomic<bool> invalidating_{false};
  std::atomic<bool> last_async_{false};  // how the latest sample was given
  JobThread<Job> thread_;

  // Used on the worker thread only (and before it starts).
  std::unique_ptr<codecs::VideoDecoder> decoder_;
  int64_t next_index_ = 0;
  std::map<int64_t, Frame> frames_;  // by decode order
  cf::Ref<CVPixelBufferPoolRef> pool_;
  int pool_width_ = 0, pool_height_ = 0;
  OSType pool_format_ = 0;
};

}  // namespace qrb::vt
