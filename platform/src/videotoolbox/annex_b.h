// Annex B byte streams (start-code delimited NAL units) and their
// length-prefixed form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrb::vt {

struct NalUnit {
  const uint8_t* data;
  size_t size;
};

// The NAL units of an Annex B stream, without their start codes.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size);
// Each NAL unit preceded by its length as a 4-byte big-endian number.
std::vector<uint8_t> LengthPrefixed(const std::vector<NalUnit>& units);

}  // namespace qrb::vt
