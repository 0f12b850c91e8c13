#include "ffmpeg_h264_skip_frames.h"

#include <cstddef>

namespace qrb::codecs {
namespace {

constexpr int kSliceNal = 1, kIdrNal = 5, kSpsNal = 7, kPpsNal = 8;
constexpr uint32_t kSliceTypeP = 5;  // every slice of the picture is P

struct Unit {
  size_t begin, end;  // the NAL unit's bytes (header included) in the stream
};

// The NAL units of an Annex B stream.
std::vector<Unit> Units(const std::vector<uint8_t>& s) {
  std::vector<Unit> units;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        units.push_back({start, end});
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX && start < s.size()) units.push_back({start, s.size()});
  return units;
}

std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> rbsp;
  rbsp.reserve(n);
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(p[i]);
  }
  return rbsp;
}

void AppendEscaped(std::vector<uint8_t>* out, const std::vector<uint8_t>& rbsp) {
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out->push_back(3);
      zeros = 0;
    }
    out->push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (!rbsp.empty() && rbsp.back() == 0) out->push_back(3);  // a unit never ends in a zero byte
}

class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& d) : d_(d) {}
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (!Bit()) {
      if (++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  size_t position() const { return pos_; }
  bool ok() const { return ok_; }

 private:
  uint32_t Bit() {
    if (pos_ >= d_.size() * 8) {
      ok_ = false;
      return 0;
    }
    uint32_t b = (d_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  const std::vector<uint8_t>& d_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class BitWriter {
 public:
  void Bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  void Ue(uint32_t v) {
    int len = 0;
    while ((v + 1) >> (len + 1)) ++len;
    Bits(0, len);
    Bits(v + 1, len + 1);
  }
  void Se(int32_t v) { Ue(v > 0 ? 2 * v - 1 : -2 * v); }
  // rbsp_trailing_bits: a one, then zeros to the byte's end.
  std::vector<uint8_t> Finish() {
    Bit(1);
    while (bits_ % 8) Bit(0);
    return bytes_;
  }

 private:
  void Bit(uint32_t b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= 0x80 >> (bits_ % 8);
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

std::vector<uint8_t> AnnexBUnit(uint8_t header, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> unit = {0, 0, 0, 1, header};
  AppendEscaped(&unit, rbsp);
  return unit;
}

bool IsHighProfileFamily(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool H264SkipFrames::Init(const std::vector<uint8_t>& headers) {
  bool have_sps = false, have_pps = false;
  uint32_t sps_id = 0;
  for (const Unit& u : Units(headers)) {
    if (u.end <= u.begin) continue;
    int type = headers[u.begin] & 0x1F;
    std::vector<uint8_t> rbsp = Unescape(&headers[u.begin + 1], u.end - u.begin - 1);
    BitReader r(rbsp);
    if (type == kSpsNal && !have_sps) {
      uint32_t profile = r.Bits(8);
      r.Bits(16);  // constraint flags, level
      sps_id = r.Ue();
      if (IsHighProfileFamily(profile)) {
        uint32_t chroma_format = r.Ue();
        if (chroma_format != 1) return false;  // 4:2:0 only
        r.Ue();                                // bit depths
        r.Ue();
        r.Bits(1);
        if (r.Bits(1)) return false;  // scaling matrices
      }
      log2_max_frame_num_ = static_cast<int>(r.Ue()) + 4;
      // Picture order from frame_num alone (type 2): no order count to write.
      if (r.Ue() != 2) return false;
      r.Ue();       // reference frames
      r.Bits(1);    // gaps in frame_num
      uint32_t width = r.Ue() + 1, height = r.Ue() + 1;
      if (!r.Bits(1)) return false;  // frames only, no fields
      if (!r.ok() || log2_max_frame_num_ > 16) return false;
      macroblocks_ = width * height;
      have_sps = true;
    } else if (type == kPpsNal) {
      uint32_t id = r.Ue();
      if (!r.ok()) return false;
      if (id >= pps_id_) pps_id_ = id + 1;
      have_pps = true;
    }
  }
  if (!have_sps || !have_pps || pps_id_ > 255) return false;
  // CAVLC, one slice group, one reference, no weights, deblocking controllable.
  BitWriter w;
  w.Ue(pps_id_);
  w.Ue(sps_id);
  w.Bits(0, 1);  // entropy_coding_mode_flag: CAVLC
  w.Bits(0, 1);  // bottom_field_pic_order_in_frame_present_flag
  w.Ue(0);       // num_slice_groups_minus1
  w.Ue(0);       // num_ref_idx_l0_default_active_minus1
  w.Ue(0);       // num_ref_idx_l1_default_active_minus1
  w.Bits(0, 1);  // weighted_pred_flag
  w.Bits(0, 2);  // weighted_bipred_idc
  w.Se(0);       // pic_init_qp_minus26
  w.Se(0);       // pic_init_qs_minus26
  w.Se(0);       // chroma_qp_index_offset
  w.Bits(1, 1);  // deblocking_filter_control_present_flag
  w.Bits(0, 1);  // constrained_intra_pred_flag
  w.Bits(0, 1);  // redundant_pic_cnt_present_flag
  pps_ = AnnexBUnit(0x68, w.Finish());  // nal_ref_idc 3, type 8
  return true;
}

std::vector<uint8_t> H264SkipFrames::Frame(uint32_t frame_num) const {
  BitWriter w;
  w.Ue(0);  // first_mb_in_slice
  w.Ue(kSliceTypeP);
  w.Ue(pps_id_);
  w.Bits(frame_num % max_frame_num(), log2_max_frame_num_);
  w.Bits(0, 1);  // num_ref_idx_active_override_flag
  w.Bits(0, 1);  // ref_pic_list_modification_flag_l0
  w.Bits(0, 1);  // adaptive_ref_pic_marking_mode_flag: sliding window
  w.Se(0);       // slice_qp_delta
  w.Ue(1);       // disable_deblocking_filter_idc: nothing to filter
  w.Ue(macroblocks_);  // mb_skip_run: the whole picture
  return AnnexBUnit(0x41, w.Finish());  // nal_ref_idc 2, type 1
}

bool H264SkipFrames::IsIdr(const std::vector<uint8_t>& access_unit) {
  for (const Unit& u : Units(access_unit))
    if (u.end > u.begin && (access_unit[u.begin] & 0x1F) == kIdrNal) return true;
  return false;
}

bool H264SkipFrames::Renumber(std::vector<uint8_t>* access_unit, uint32_t frame_num) const {
  const std::vector<uint8_t>& in = *access_unit;
  std::vector<uint8_t> out;
  out.reserve(in.size() + 16);
  for (const Unit& u : Units(in)) {
    if (u.end <= u.begin) continue;
    out.insert(out.end(), {0, 0, 0, 1});
    int type = in[u.begin] & 0x1F;
    if (type != kSliceNal) {
      out.insert(out.end(), in.begin() + u.begin, in.begin() + u.end);
      continue;
    }
    std::vector<uint8_t> rbsp = Unescape(&in[u.begin + 1], u.end - u.begin - 1);
    BitReader r(rbsp);
    r.Ue();  // first_mb_in_slice
    r.Ue();  // slice_type
    r.Ue();  // pic_parameter_set_id
    size_t at = r.position();
    if (!r.ok() || at + log2_max_frame_num_ > rbsp.size() * 8) return false;
    uint32_t value = frame_num % max_frame_num();
    for (int i = 0; i < log2_max_frame_num_; ++i, ++at) {
      uint8_t mask = 0x80 >> (at % 8);
      if ((value >> (log2_max_frame_num_ - 1 - i)) & 1)
        rbsp[at / 8] |= mask;
      else
        rbsp[at / 8] &= ~mask;
    }
    out.push_back(in[u.begin]);
    AppendEscaped(&out, rbsp);
  }
  *access_unit = std::move(out);
  return true;
}

}  // namespace qrb::codecs
