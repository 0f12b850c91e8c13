// The encoder's fixed settings, as read from the host's options, and the
// pure arithmetic of its frame clock and configuration records.
#pragma once
#include <CoreMedia/CoreMedia.h>

#include <cstdint>
#include <vector>

namespace FrameRelay {

struct EncoderConfig {
  int32_t width = 0, height = 0, fps = 0;
  int32_t videoBitrate = 0;  // bits per second
  int32_t keyInterval = 1;   // frames
  CMVideoCodecType codecType = kCMVideoCodecType_H264;
  bool softwareRequested = false;
};

// gopSeconds x fps rounded half away from zero, at least 1; a gopSeconds
// that is not a positive finite number means 2, above 30 means 30.
int32_t KeyIntervalFrames(double gopSeconds, int32_t fps);
// Start of frame n in microseconds: (n x 1000000 + fps / 2) / fps.
uint64_t FrameStartUs(uint64_t n, int32_t fps);
// The ISO/IEC 14496-15 H.264 record from one SPS and its PPSs (one or
// more); empty when they do not qualify.
std::vector<uint8_t> AvcConfigurationRecord(const std::vector<uint8_t>& sps,
                                            const std::vector<std::vector<uint8_t>>& ppss, int nalHeaderLength);
// A copy of an "hvcC" record with 4-byte NAL lengths; empty otherwise.
std::vector<uint8_t> HevcConfigurationRecord(const uint8_t* bytes, size_t length);
// The decoder configuration record of a key frame's format description:
// avcC for H.264, hvcC for HEVC; empty when it cannot be made.
std::vector<uint8_t> DecoderDescription(CMFormatDescriptionRef description, CMVideoCodecType codec);

}  // namespace FrameRelay
