// The compression session's encoder, opened through the codec library.
#include "av_encoder.h"

namespace qrb::vt {

const char* PresetFor(codecs::EncoderCodec codec, bool real_time) {
  if (!real_time) return "medium";
  return codec == codecs::EncoderCodec::kH264 ? "superfast" : "ultrafast";
}

bool AvEncoder::Open(const codecs::EncoderSettings& s, std::string* error) {
  Close();
  const codecs::EntryPoints* library = codecs::Library();
  if (!library) {
    *error = "encoder library not available";
    return false;
  }
  encoder_.reset(library->create_video_encoder());
  if (!encoder_->Open(s, PresetFor(s.codec, s.real_time), error)) {
    Close();
    return false;
  }
  return true;
}

std::vector<uint8_t> AvEncoder::Headers() const { return encoder_ ? encoder_->Headers() : std::vector<uint8_t>{}; }

bool AvEncoder::SetBitRate(int64_t bit_rate) { return !encoder_ || encoder_->SetBitRate(bit_rate); }

bool AvEncoder::Encode(CVPixelBufferRef pixels, int64_t index, bool force_key, const Sink& sink) {
  const codecs::Nv12Planes picture{
      .luma = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 0)),
      .luma_stride = CVPixelBufferGetBytesPerRowOfPlane(pixels, 0),
      .chroma = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixels, 1)),
      .chroma_stride = CVPixelBufferGetBytesPerRowOfPlane(pixels, 1),
  };
  if (!encoder_ || !picture.luma || !picture.chroma) return false;
  return encoder_->Encode(picture, index, force_key, sink);
}

bool AvEncoder::Drain(const Sink& sink) {
  if (!encoder_) return true;
  const bool ok = encoder_->Drain(sink);
  Close();
  return ok;
}

}  // namespace qrb::vt
