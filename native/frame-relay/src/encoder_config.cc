#include "encoder_config.h"

#include <cmath>

namespace FrameRelay {

int32_t KeyIntervalFrames(double gopSeconds, int32_t fps) {
  if (!std::isfinite(gopSeconds) || gopSeconds <= 0) gopSeconds = 2;
  if (gopSeconds > 30) gopSeconds = 30;
  double frames = std::round(gopSeconds * fps);  // halves away from zero
  return frames < 1 ? 1 : static_cast<int32_t>(frames);
}

uint64_t FrameStartUs(uint64_t n, int32_t fps) {
  uint64_t rate = static_cast<uint64_t>(fps);
  return (n * 1000000 + rate / 2) / rate;
}

std::vector<uint8_t> AvcConfigurationRecord(const std::vector<uint8_t>& sps,
                                            const std::vector<std::vector<uint8_t>>& ppss, int nalHeaderLength) {
  if (sps.size() < 4 || sps.size() > 65535 || ppss.empty() || ppss.size() > 255 || nalHeaderLength != 4) return {};
  for (const auto& pps : ppss)
    if (pps.empty() || pps.size() > 65535) return {};
  std::vector<uint8_t> record = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
  auto put16 = [&](size_t n) {
    record.push_back(static_cast<uint8_t>(n >> 8));
    record.push_back(static_cast<uint8_t>(n));
  };
  put16(sps.size());
  record.insert(record.end(), sps.begin(), sps.end());
  record.push_back(static_cast<uint8_t>(ppss.size()));
  for (const auto& pps : ppss) {
    put16(pps.size());
    record.insert(record.end(), pps.begin(), pps.end());
  }
  return record;
}

std::vector<uint8_t> HevcConfigurationRecord(const uint8_t* bytes, size_t length) {
  if (!bytes || length <= 22 || bytes[0] != 1 || (bytes[21] & 3) != 3 || bytes[22] == 0) return {};
  return {bytes, bytes + length};
}

}  // namespace FrameRelay

namespace FrameRelay {

namespace {

std::vector<uint8_t> AvcDescription(CMFormatDescriptionRef description) {
  // The SPS first, then every PPS the stream's slices may refer to.
  std::vector<std::vector<uint8_t>> sets;
  size_t count = 0;
  int header = 0;
  if (CMVideoFormatDescriptionGetH264ParameterSetAtIndex(description, 0, nullptr, nullptr, &count, &header) != noErr ||
      count < 2) {
    return {};
  }
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* set = nullptr;
    size_t size = 0;
    if (CMVideoFormatDescriptionGetH264ParameterSetAtIndex(description, i, &set, &size, nullptr, nullptr) != noErr ||
        !set) {
      return {};
    }
    sets.emplace_back(set, set + size);
  }
  return AvcConfigurationRecord(sets[0], std::vector<std::vector<uint8_t>>(sets.begin() + 1, sets.end()), header);
}

std::vector<uint8_t> HevcDescription(CMFormatDescriptionRef description) {
  auto atoms = static_cast<CFDictionaryRef>(
      CMFormatDescriptionGetExtension(description, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms));
  if (!atoms || CFGetTypeID(atoms) != CFDictionaryGetTypeID()) return {};
  CFStringRef key = CFStringCreateWithCString(nullptr, "hvcC", kCFStringEncodingUTF8);
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(atoms, key));
  CFRelease(key);
  if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return {};
  return HevcConfigurationRecord(CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)));
}

}  // namespace

std::vector<uint8_t> DecoderDescription(CMFormatDescriptionRef description, CMVideoCodecType codec) {
  if (!description) return {};
  return codec == kCMVideoCodecType_HEVC ? HevcDescription(description) : AvcDescription(description);
}

}  // namespace FrameRelay
