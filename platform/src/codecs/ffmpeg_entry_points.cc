// The one symbol the codec library exports for the platform layer to find.
#include "codec_library.h"
#include "ffmpeg_still_image.h"
#include "ffmpeg_video_decoder.h"
#include "ffmpeg_video_encoder.h"

extern "C" __attribute__((visibility("default"))) const qrb::codecs::EntryPoints* qrb_platform_codecs_entry_points() {
  static const qrb::codecs::EntryPoints entry_points{
      .decode_still_image = qrb::codecs::DecodeStillImage,
      .create_video_encoder = qrb::codecs::CreateFfmpegVideoEncoder,
      .create_video_decoder = qrb::codecs::CreateFfmpegVideoDecoder,
  };
  return &entry_points;
}
