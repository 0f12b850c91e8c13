// H.264 and HEVC parameter sets: the fields a format description needs from
// an SPS, and the decoder configuration records ("avcC", "hvcC") of ISO/IEC
// 14496-15 built from the parameter sets.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace qrb::cm {

using Bytes = std::vector<uint8_t>;

struct H264Sps {
  int width = 0, height = 0;
  uint32_t chroma_format_idc = 1, bit_depth_luma = 8;
};
struct HevcSps {
  uint8_t max_sub_layers = 1;
  bool temporal_id_nesting = false;
  uint8_t profile_space = 0, tier = 0, profile_idc = 0;
  uint32_t profile_compatibility = 0;
  uint64_t constraint_flags = 0;  // 48 bits
  uint8_t level_idc = 0;
  uint32_t chroma_format_idc = 0, bit_depth_luma = 8, bit_depth_chroma = 8;
  int width = 0, height = 0;
};

// NAL unit types.
inline int H264NalType(const Bytes& nal) { return nal.empty() ? -1 : nal[0] & 0x1F; }
inline int HevcNalType(const Bytes& nal) { return nal.size() < 2 ? -1 : (nal[0] >> 1) & 0x3F; }
enum : int { kH264Sps = 7, kH264Pps = 8, kHevcVps = 32, kHevcSps = 33, kHevcPps = 34 };

// nullopt for a truncated or malformed SPS.
std::optional<H264Sps> ParseH264Sps(const Bytes& nal);
std::optional<HevcSps> ParseHevcSps(const Bytes& nal);

// Empty when a set is missing or too long; `length_size` is 1, 2 or 4.
Bytes BuildAvcC(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, int length_size);
Bytes BuildHvcC(const HevcSps& sps, const std::vector<Bytes>& vps, const std::vector<Bytes>& sps_sets,
                const std::vector<Bytes>& pps, int length_size);

// The parameter sets and NAL length size of an "avcC" or "hvcC" record;
// false for a truncated or malformed record.
bool ParseAvcC(const Bytes& record, std::vector<Bytes>* sets, int* length_size);
bool ParseHvcC(const Bytes& record, std::vector<Bytes>* sets, int* length_size);

}  // namespace qrb::cm
