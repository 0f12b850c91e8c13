#include "annex_b.h"

namespace qrb::vt {

std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t i = 0, start = SIZE_MAX;
  auto close = [&](size_t end) {
    // Trailing zero bytes belong to the next start code.
    while (end > start && data[end - 1] == 0) --end;
    if (start != SIZE_MAX && end > start) units.push_back({data + start, end - start});
  };
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      close(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  close(size);
  return units;
}

std::vector<uint8_t> LengthPrefixed(const std::vector<NalUnit>& units) {
  std::vector<uint8_t> out;
  for (const NalUnit& u : units) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(u.size >> shift));
    out.insert(out.end(), u.data, u.data + u.size);
  }
  return out;
}

}  // namespace qrb::vt
