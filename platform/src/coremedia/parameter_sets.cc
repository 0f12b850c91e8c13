// SPS parsing (Exp-Golomb fields over the unescaped RBSP) and the avcC / hvcC
// record layouts.
#include "parameter_sets.h"

namespace qrb::cm {
namespace {

// Bits of an RBSP, most significant first; reading past the end sets `failed`.
class BitReader {
 public:
  explicit BitReader(Bytes rbsp) : data_(std::move(rbsp)) {}
  uint64_t Bits(int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (!failed_ && Bit() == 0) {
      if (++zeros > 31) failed_ = true;
    }
    return failed_ ? 0 : static_cast<uint32_t>((uint64_t(1) << zeros) - 1 + Bits(zeros));
  }
  int32_t Se() {
    uint32_t k = Ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  void Skip(int count) { Bits(count); }
  bool failed() const { return failed_; }

 private:
  unsigned Bit() {
    if (position_ >= data_.size() * 8) {
      failed_ = true;
      return 0;
    }
    unsigned bit = (data_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return bit;
  }
  Bytes data_;
  size_t position_ = 0;
  bool failed_ = false;
};

// Drops the emulation prevention bytes (00 00 03) and the NAL header.
Bytes Rbsp(const Bytes& nal, size_t header_size) {
  Bytes out;
  int zeros = 0;
  for (size_t i = header_size; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    out.push_back(nal[i]);
  }
  return out;
}

void SkipScalingList(BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + r.Se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// Width and height after the conformance crop, in luma samples.
void Crop(BitReader& r, uint32_t chroma_format_idc, int* width, int* height) {
  uint32_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
  int sub_w = (chroma_format_idc == 1 || chroma_format_idc == 2) ? 2 : 1;
  int sub_h = chroma_format_idc == 1 ? 2 : 1;
  *width -= static_cast<int>(sub_w * (left + right));
  *height -= static_cast<int>(sub_h * (top + bottom));
}

void Put16(Bytes& out, size_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// `count` sets, each a 16-bit length and its bytes, from `*pos` on.
bool ReadSets(const Bytes& record, size_t* pos, size_t count, std::vector<Bytes>* sets) {
  for (size_t i = 0; i < count; ++i) {
    if (*pos + 2 > record.size()) return false;
    size_t size = size_t{record[*pos]} << 8 | record[*pos + 1];
    *pos += 2;
    if (size == 0 || *pos + size > record.size()) return false;
    sets->emplace_back(record.begin() + static_cast<ptrdiff_t>(*pos),
                       record.begin() + static_cast<ptrdiff_t>(*pos + size));
    *pos += size;
  }
  return true;
}

}  // namespace

bool ParseAvcC(const Bytes& record, std::vector<Bytes>* sets, int* length_size) {
  if (record.size() < 7 || record[0] != 1) return false;
  *length_size = (record[4] & 3) + 1;
  size_t pos = 6;
  if (!ReadSets(record, &pos, record[5] & 0x1F, sets) || pos >= record.size()) return false;
  size_t pps = record[pos++];
  return ReadSets(record, &pos, pps, sets);
}

bool ParseHvcC(const Bytes& record, std::vector<Bytes>* sets, int* length_size) {
  if (record.size() < 23 || record[0] != 1) return false;
  *length_size = (record[21] & 3) + 1;
  size_t arrays = record[22], pos = 23;
  for (size_t a = 0; a < arrays; ++a) {
    if (pos + 3 > record.size()) return false;
    size_t count = size_t{record[pos + 1]} << 8 | record[pos + 2];
    pos += 3;
    if (!ReadSets(record, &pos, count, sets)) return false;
  }
  return true;
}

std::optional<H264Sps> ParseH264Sps(const Bytes& nal) {
  if (H264NalType(nal) != kH264Sps) return std::nullopt;
  BitReader r(Rbsp(nal, 1));
  uint32_t profile = static_cast<uint32_t>(r.Bits(8));
  r.Skip(16);  // constraint flags, level
  r.Ue();      // seq_parameter_set_id
  uint32_t chroma_format_idc = 1, bit_depth_luma = 8;
  static constexpr uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  bool high = false;
  for (uint32_t p : kHighProfiles) high |= p == profile;
  if (high) {
    chroma_format_idc = r.Ue();
    if (chroma_format_idc == 3) r.Skip(1);
    bit_depth_luma = r.Ue() + 8;
    r.Ue();
    r.Skip(1);
    if (r.Bits(1)) {
      for (int i = 0; i < (chroma_format_idc != 3 ? 8 : 12); ++i)
        if (r.Bits(1)) SkipScalingList(r, i < 6 ? 16 : 64);
    }
  }
  r.Ue();  // log2_max_frame_num_minus4
  uint32_t poc_type = r.Ue();
  if (poc_type == 0) {
    r.Ue();
  } else if (poc_type == 1) {
    r.Skip(1);
    r.Se();
    r.Se();
    uint32_t cycle = r.Ue();
    for (uint32_t i = 0; i < cycle && !r.failed(); ++i) r.Se();
  }
  r.Ue();     // max_num_ref_frames
  r.Skip(1);  // gaps_in_frame_num_value_allowed_flag
  uint32_t width_mbs = r.Ue() + 1, height_units = r.Ue() + 1;
  bool frame_mbs_only = r.Bits(1);
  if (!frame_mbs_only) r.Skip(1);
  r.Skip(1);  // direct_8x8_inference_flag
  H264Sps sps{.width = static_cast<int>(width_mbs * 16),
              .height = static_cast<int>(height_units * 16 * (frame_mbs_only ? 1 : 2)),
              .chroma_format_idc = chroma_format_idc,
              .bit_depth_luma = bit_depth_luma};
  if (r.Bits(1)) {
    int w = sps.width, h = sps.height;
    uint32_t left = r.Ue(), right = r.Ue(), top = r.Ue(), bottom = r.Ue();
    int unit_x = chroma_format_idc == 0 || chroma_format_idc == 3 ? 1 : 2;
    int unit_y = (chroma_format_idc == 1 ? 2 : 1) * (frame_mbs_only ? 1 : 2);
    sps.width = w - unit_x * static_cast<int>(left + right);
    sps.height = h - unit_y * static_cast<int>(top + bottom);
  }
  if (r.failed() || sps.width <= 0 || sps.height <= 0) return std::nullopt;
  return sps;
}

std::optional<HevcSps> ParseHevcSps(const Bytes& nal) {
  if (HevcNalType(nal) != kHevcSps) return std::nullopt;
  BitReader r(Rbsp(nal, 2));
  HevcSps sps;
  r.Skip(4);  // sps_video_parameter_set_id
  sps.max_sub_layers = static_cast<uint8_t>(r.Bits(3) + 1);
  sps.temporal_id_nesting = r.Bits(1);
  sps.profile_space = static_cast<uint8_t>(r.Bits(2));
  sps.tier = static_cast<uint8_t>(r.Bits(1));
  sps.profile_idc = static_cast<uint8_t>(r.Bits(5));
  sps.profile_compatibility = static_cast<uint32_t>(r.Bits(32));
  sps.constraint_flags = r.Bits(48);
  sps.level_idc = static_cast<uint8_t>(r.Bits(8));
  int sub_layers = sps.max_sub_layers - 1;
  bool profile_present[8] = {}, level_present[8] = {};
  for (int i = 0; i < sub_layers; ++i) {
    profile_present[i] = r.Bits(1);
    level_present[i] = r.Bits(1);
  }
  if (sub_layers > 0)
    for (int i = sub_layers; i < 8; ++i) r.Skip(2);
  for (int i = 0; i < sub_layers; ++i) {
    if (profile_present[i]) r.Skip(88);
    if (level_present[i]) r.Skip(8);
  }
  r.Ue();  // sps_seq_parameter_set_id
  sps.chroma_format_idc = r.Ue();
  if (sps.chroma_format_idc == 3) r.Skip(1);
  sps.width = static_cast<int>(r.Ue());
  sps.height = static_cast<int>(r.Ue());
  if (r.Bits(1)) Crop(r, sps.chroma_format_idc, &sps.width, &sps.height);
  sps.bit_depth_luma = r.Ue() + 8;
  sps.bit_depth_chroma = r.Ue() + 8;
  if (r.failed() || sps.width <= 0 || sps.height <= 0 || sps.chroma_format_idc > 3) return std::nullopt;
  return sps;
}

Bytes BuildAvcC(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, int length_size) {
  if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255 || sps[0].size() < 4) return {};
  Bytes out = {1,
               sps[0][1],
               sps[0][2],
               sps[0][3],
               static_cast<uint8_t>(0xFC | (length_size - 1)),
               static_cast<uint8_t>(0xE0 | sps.size())};
  for (const Bytes& s : sps) {
    if (s.size() > 0xFFFF) return {};
    Put16(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  out.push_back(static_cast<uint8_t>(pps.size()));
  for (const Bytes& p : pps) {
    if (p.size() > 0xFFFF) return {};
    Put16(out, p.size());
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

Bytes BuildHvcC(const HevcSps& sps, const std::vector<Bytes>& vps, const std::vector<Bytes>& sps_sets,
                const std::vector<Bytes>& pps, int length_size) {
  if (vps.empty() || sps_sets.empty() || pps.empty()) return {};
  Bytes out;
  out.push_back(1);  // configurationVersion
  out.push_back(static_cast<uint8_t>(sps.profile_space << 6 | sps.tier << 5 | sps.profile_idc));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(sps.profile_compatibility >> shift));
  for (int shift = 40; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(sps.constraint_flags >> shift));
  out.push_back(sps.level_idc);
  Put16(out, 0xF000);   // min_spatial_segmentation_idc 0: not given
  out.push_back(0xFC);  // parallelismType 0: unknown
  out.push_back(static_cast<uint8_t>(0xFC | sps.chroma_format_idc));
  out.push_back(static_cast<uint8_t>(0xF8 | (sps.bit_depth_luma - 8)));
  out.push_back(static_cast<uint8_t>(0xF8 | (sps.bit_depth_chroma - 8)));
  Put16(out, 0);  // avgFrameRate: not given
  // constantFrameRate 0, numTemporalLayers, temporalIdNested, lengthSizeMinusOne.
  out.push_back(
      static_cast<uint8_t>((sps.max_sub_layers & 7) << 3 | (sps.temporal_id_nesting ? 4 : 0) | (length_size - 1)));
  out.push_back(3);  // numOfArrays
  const std::pair<int, const std::vector<Bytes>*> arrays[] = {
      {kHevcVps, &vps}, {kHevcSps, &sps_sets}, {kHevcPps, &pps}};
  for (const auto& [type, sets] : arrays) {
    out.push_back(static_cast<uint8_t>(0x80 | type));  // array_completeness 1
    Put16(out, sets->size());
    for (const Bytes& s : *sets) {
      if (s.size() > 0xFFFF) return {};
      Put16(out, s.size());
      out.insert(out.end(), s.begin(), s.end());
    }
  }
  return out;
}

}  // namespace qrb::cm
