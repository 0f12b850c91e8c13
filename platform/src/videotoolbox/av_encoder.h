// One libavcodec encoder (libx264 or libx265) taking NV12 frames and giving
// Annex B packets, opened with the settings of a compression session.
#pragma once
#include <CoreVideo/CVPixelBuffer.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;

namespace qrb::vt {

enum class Codec { kH264, kHevc };
enum class H264Profile { kBaseline, kMain, kHigh };

struct EncoderSettings {
  Codec codec = Codec::kH264;
  int width = 0, height = 0;
  int fps = 30;
  int key_interval = 0;  // frames; 0: the library's default
  int64_t bit_rate = 0;  // bits per second; 0: the library's default rate control
  bool real_time = false;
  H264Profile h264_profile = H264Profile::kHigh;
};

struct EncodedPacket {
  std::vector<uint8_t> annex_b;
  int64_t index = 0;  // the frame index given to Encode
  bool key = false;
};

class AvEncoder {
 public:
  using Sink = std::function<void(EncodedPacket)>;
  AvEncoder() = default;
  AvEncoder(const AvEncoder&) = delete;
  AvEncoder& operator=(const AvEncoder&) = delete;
  ~AvEncoder() { Close(); }

  bool is_open() const { return context_ != nullptr; }
  // Opens with `settings`; false (and a message) when the library refuses.
  bool Open(const EncoderSettings& settings, std::string* error);
  // The parameter sets as Annex B (global headers), valid while open.
  std::vector<uint8_t> Headers() const;
  // Applies a new average bit rate to the open encoder when the library can
  // do so in place; false when the encoder has to be reopened for it.
  bool SetBitRate(int64_t bit_rate);
  // Encodes one locked NV12 pixel buffer; packets ready go to `sink`.
  bool Encode(CVPixelBufferRef pixels, int64_t index, bool force_key, const Sink& sink);
  // Drains every buffered frame to `sink` and closes the encoder.
  bool Drain(const Sink& sink);
  void Close();

 private:
  bool Receive(const Sink& sink);
  bool Fill(CVPixelBufferRef pixels);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  EncoderSettings settings_;
};

// The preset a session uses: "real time" must keep up with 1080p60.
const char* PresetFor(Codec codec, bool real_time);

}  // namespace qrb::vt
