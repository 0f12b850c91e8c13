// The parts of the platform layer that run on FFmpeg's codecs (still-picture
// decoding, video encoding) live in a library of their own,
// libqrb_platform_codecs.so, which the layer loads the first time one of them
// is used. A program that never needs them, such as the document tools, does
// not spend its start-up loading FFmpeg and the hundred libraries behind it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoder_settings.h"

namespace qrb::codecs {

// A decoded still picture: BGRA, colour premultiplied by alpha.
struct StillImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

// One NV12 picture: a luma plane and an interleaved CbCr plane of half height.
struct Nv12Planes {
  const uint8_t* luma = nullptr;
  size_t luma_stride = 0;
  const uint8_t* chroma = nullptr;
  size_t chroma_stride = 0;
};

// One open libx264 or libx265 encoder taking NV12 pictures and giving Annex B
// packets. Destroying it closes the encoder.
class VideoEncoder {
 public:
  using Sink = std::function<void(EncodedPacket)>;
  virtual ~VideoEncoder() = default;
  // Opens with `settings` and the named preset; false (and a message) when
  // the library refuses.
  virtual bool Open(const EncoderSettings& settings, const char* preset, std::string* error) = 0;
  // The parameter sets as Annex B (global headers).
  virtual std::vector<uint8_t> Headers() const = 0;
  // Applies a new average bit rate in place; false when the encoder has to
  // be reopened for it.
  virtual bool SetBitRate(int64_t bit_rate) = 0;
  // Encodes one picture; packets ready go to `sink`.
  virtual bool Encode(const Nv12Planes& picture, int64_t index, bool force_key, const Sink& sink) = 0;
  // Sends every buffered picture's packet to `sink`.
  virtual bool Drain(const Sink& sink) = 0;
};

// The compressed formats a decompression session decodes.
enum class DecoderCodec { kH264, kHevc, kVp9, kAv1 };

// Where the chroma samples sit against the luma samples.
enum class ChromaSiting { kUnknown, kLeft, kCenter, kTopLeft, kTop, kBottomLeft, kBottom };

// One decoded picture, valid during the sink call. 4:2:0 pictures are
// planar (Y, Cb, Cr), with 8-bit samples or 10-bit samples in the low bits
// of 16-bit words; `depth` is 0 for every other layout.
struct DecodedPicture {
  int64_t index = 0;  // the index given with the packet that carried it
  int width = 0, height = 0;
  int depth = 0;
  const uint8_t* planes[3] = {};
  size_t strides[3] = {};
  // What the stream says of the picture: colour as ITU-T H.273 code points
  // (2: unspecified), the chroma siting, the sample aspect ratio (0/0: not
  // given) and the fields.
  int primaries = 2, transfer = 2, matrix = 2;
  bool full_range = false;
  ChromaSiting chroma_siting = ChromaSiting::kUnknown;
  int sar_num = 0, sar_den = 0;
  bool interlaced = false, top_field_first = false;
};

// One open software decoder (libavcodec's). Pictures come out in
// presentation order. Destroying it closes the decoder.
class VideoDecoder {
 public:
  using Sink = std::function<void(const DecodedPicture&)>;
  enum class Result { kOk, kBadData, kFailed };
  virtual ~VideoDecoder() = default;
  // Opens the decoder for `codec` with its configuration record ("avcC",
  // "hvcC", "av1C"; may be empty); false (and a message) when it cannot.
  virtual bool Open(DecoderCodec codec, const std::vector<uint8_t>& config, std::string* error) = 0;
  // Decodes one packet (length-prefixed NAL units for H.264 and HEVC);
  // pictures ready go to `sink`.
  virtual Result Decode(const uint8_t* data, size_t size, int64_t index, const Sink& sink) = 0;
  // Gives every held picture to `sink`; the decoder then takes new packets
  // as after a seek.
  virtual Result Drain(const Sink& sink) = 0;
  // How many packets after its own a picture can come out at the latest:
  // the frame threads' delay plus the largest reordering depth.
  virtual int Delay() const = 0;
};

// What the codec library offers, found by the one name it exports.
struct EntryPoints {
  bool (*decode_still_image)(const uint8_t* bytes, size_t length, StillImage* out);
  VideoEncoder* (*create_video_encoder)();
  VideoDecoder* (*create_video_decoder)();
};
inline constexpr const char* kEntryPointsSymbol = "qrb_platform_codecs_entry_points";

// The loaded library's entry points; null (said once on standard error)
// when the library cannot be loaded.
const EntryPoints* Library();

// Makes sure that a first load asked for once the process has begun to exit
// is refused before any library is torn down. Cheap after the first call.
void GuardLoadsAgainstExit();

}  // namespace qrb::codecs
