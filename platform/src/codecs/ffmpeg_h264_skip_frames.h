// Repeated pictures for the H.264 encoder: a picture identical to the last
// one coded is written as a P frame whose macroblocks are all skipped. It
// decodes to exactly the previous frame (every skipped macroblock takes the
// zero motion vector and no residual), costs a few bytes and no analysis.
// Such frames use a picture parameter set of their own (CAVLC), kept next to
// the encoder's, and every frame is a reference frame, so the encoder's later
// frames are renumbered (frame_num) to follow on from them.
#pragma once
#include <cstdint>
#include <vector>

namespace qrb::codecs {

class H264SkipFrames {
 public:
  // Reads the encoder's parameter sets (Annex B); false when their layout is
  // one these frames do not fit (then every picture goes to the encoder).
  bool Init(const std::vector<uint8_t>& headers);
  // The parameter set the skipped frames refer to, as an Annex B unit.
  const std::vector<uint8_t>& parameter_set() const { return pps_; }
  // One access unit (Annex B) of skipped macroblocks numbered `frame_num`.
  std::vector<uint8_t> Frame(uint32_t frame_num) const;
  // Sets frame_num in every slice of the encoder's access unit (Annex B);
  // false when a slice header cannot be read.
  bool Renumber(std::vector<uint8_t>* access_unit, uint32_t frame_num) const;
  uint32_t max_frame_num() const { return 1u << log2_max_frame_num_; }
  // Whether the access unit is an IDR picture (frame numbers start over).
  static bool IsIdr(const std::vector<uint8_t>& access_unit);

 private:
  int log2_max_frame_num_ = 0;
  uint32_t macroblocks_ = 0;
  uint32_t pps_id_ = 0;
  std::vector<uint8_t> pps_;
};

}  // namespace qrb::codecs
