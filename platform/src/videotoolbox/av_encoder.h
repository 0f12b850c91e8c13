// The encoder of a compression session: libx264 or libx265 from the codec
// library, taking the session's NV12 pixel buffers and giving Annex B packets,
// opened with the session's settings.
#pragma once
#include <CoreVideo/CVPixelBuffer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../codecs/codec_library.h"
#include "../codecs/encoder_settings.h"

namespace qrb::vt {

class AvEncoder {
 public:
  using Sink = codecs::VideoEncoder::Sink;
  AvEncoder() = default;
  AvEncoder(const AvEncoder&) = delete;
  AvEncoder& operator=(const AvEncoder&) = delete;

  bool is_open() const { return encoder_ != nullptr; }
  // Opens with `settings`; false (and a message) when the library refuses.
  bool Open(const codecs::EncoderSettings& settings, std::string* error);
  // The parameter sets as Annex B (global headers), valid while open.
  std::vector<uint8_t> Headers() const;
  // Applies a new average bit rate to the open encoder when the library can
  // do so in place; false when the encoder has to be reopened for it.
  bool SetBitRate(int64_t bit_rate);
  // Encodes one locked NV12 pixel buffer; packets ready go to `sink`.
  bool Encode(CVPixelBufferRef pixels, int64_t index, bool force_key, const Sink& sink);
  // Drains every buffered frame to `sink` and closes the encoder.
  bool Drain(const Sink& sink);
  void Close() { encoder_.reset(); }

 private:
  std::unique_ptr<codecs::VideoEncoder> encoder_;
};

// The preset a session uses: "real time" must keep up with 1080p60.
const char* PresetFor(codecs::EncoderCodec codec, bool real_time);

}  // namespace qrb::vt
