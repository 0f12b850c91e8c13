// What a video encoder is opened with, and what it gives back.
#pragma once
#include <cstdint>
#include <vector>

namespace qrb::codecs {

enum class EncoderCodec { kH264, kHevc };
enum class H264Profile { kBaseline, kMain, kHigh };

struct EncoderSettings {
  EncoderCodec codec = EncoderCodec::kH264;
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

}  // namespace qrb::codecs
