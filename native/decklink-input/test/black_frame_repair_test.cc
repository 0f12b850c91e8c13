// The black-frame repair as a table over small frame sequences, and the
// planar layout of converted frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "black_frame_repair.h"
#include "uyvy_conversion.h"

namespace {

using qrb::decklink::BlackFrameRepair;
using qrb::decklink::Video;

// A 4x2 frame: 'B' is video-range black, a digit is a grey picture of that
// level, 'T' is black with chroma at the tolerance's edge (126..130).
Video Frame(char kind, int64_t timestamp, int64_t duration = 20000, uint32_t width = 4) {
  const int32_t height = 2;
  std::vector<uint8_t> planar(2 * width * height, 128);
  const uint8_t luma = kind == 'B' || kind == 'T' ? 16 : uint8_t(40 + 10 * (kind - '0'));
  std::fill(planar.begin(), planar.begin() + width * height, luma);
  if (kind == 'T') planar[width * height] = 126, planar.back() = 130;
  return Video{.width = width,
               .height = height,
               .timestamp = timestamp,
               .duration = duration,
               .data = std::make_shared<std::vector<uint8_t>>(planar)};
}

struct Emitted {
  int64_t timestamp;
  uint8_t luma;  // first Y byte of the emitted picture
  bool repaired;
};

std::vector<Emitted> Emit(const std::vector<Video>& frames) {
  BlackFrameRepair repair;
  std::vector<Emitted> out;
  for (const Video& f : frames) {
    Video e = repair.push(f);
    if (e.has_data()) out.push_back({e.timestamp, (*e.data)[0], e.repaired});
  }
  return out;
}

TEST(BlackFrameRepair, ReplacesOnlyALoneBlackFrameFramedByItsNeighbours) {
  struct Case {
    std::string name;
    std::vector<Video> frames;
    std::vector<Emitted> emitted;  // each push emits the frame before it
  } cases[] = {
      {"lone black frame", {Frame('1', 0), Frame('B', 20000), Frame('2', 40000)},
       {{0, 50, false}, {20000, 50, true}}},
      {"black at the chroma tolerance", {Frame('1', 0), Frame('T', 20000), Frame('2', 40000)},
       {{0, 50, false}, {20000, 50, true}}},
      {"two black frames in a row", {Frame('1', 0), Frame('B', 20000), Frame('B', 40000), Frame('2', 60000)},
       {{0, 50, false}, {20000, 16, false}, {40000, 16, false}}},
      {"black frame 3000 us late (limit 2500)", {Frame('1', 0), Frame('B', 23000), Frame('2', 43000)},
       {{0, 50, false}, {23000, 16, false}}},
      {"black frame 2500 us late (on the limit)", {Frame('1', 0), Frame('B', 22500), Frame('2', 42500)},
       {{0, 50, false}, {22500, 50, true}}},
      {"next frame after a gap", {Frame('1', 0), Frame('B', 20000), Frame('2', 60000)},
       {{0, 50, false}, {20000, 16, false}}},
      {"size change at the black frame", {Frame('1', 0), Frame('B', 20000, 20000, 6), Frame('2', 40000, 20000, 6)},
       {{0, 50, false}, {20000, 16, false}}},
      {"black first after a start", {Frame('B', 0), Frame('2', 20000), Frame('3', 40000)},
       {{0, 16, false}, {20000, 60, false}}},
      {"zero durations", {Frame('1', 0, 0), Frame('B', 0, 0), Frame('2', 0, 0)}, {{0, 50, false}, {0, 16, false}}},
  };
  for (const Case& c : cases) {
    const std::vector<Emitted> got = Emit(c.frames);
    ASSERT_EQ(got.size(), c.emitted.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].timestamp, c.emitted[i].timestamp) << c.name << " frame " << i;
      EXPECT_EQ(got[i].luma, c.emitted[i].luma) << c.name << " frame " << i;
      EXPECT_EQ(got[i].repaired, c.emitted[i].repaired) << c.name << " frame " << i;
    }
  }
}

TEST(BlackFrameRepair, TakingTheHeldFrameStartsOver) {
  BlackFrameRepair repair;
  repair.push(Frame('1', 0));
  repair.push(Frame('B', 20000));
  Video held = repair.TakeHeldAndReset();
  EXPECT_EQ(held.timestamp, 20000);
  // After the reset the next frame is held, not emitted, and no repair refers back.
  EXPECT_FALSE(repair.push(Frame('2', 40000)).has_data());
  EXPECT_FALSE(repair.push(Frame('3', 60000)).repaired);
}

TEST(UyvyConversion, PlanarLayoutAndGeometryLimits) {
  // Two rows of 4 pixels with 4 bytes of row padding: Cb Y0 Cr Y1 per pair.
  const std::vector<uint8_t> source = {10, 1, 20, 2, 11, 3, 21, 4, 99, 99, 99, 99,
                                       12, 5, 22, 6, 13, 7, 23, 8, 99, 99, 99, 99};
  auto planar = qrb::decklink::ConvertUyvyToPlanar(source.data(), 4, 2, 12);
  const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 20, 21, 22, 23};
  EXPECT_EQ(*planar, expected);

  using qrb::decklink::IsConvertibleGeometry;
  EXPECT_TRUE(IsConvertibleGeometry(1920, 1080, 3840));
  EXPECT_TRUE(IsConvertibleGeometry(4096, 2160, 8192));
  for (auto [w, h, rb] : {std::tuple{1L, 1L, 4L}, {4098L, 10L, 8196L}, {1920L, 0L, 3840L}, {1920L, 2161L, 3840L},
                          {1920L, 1080L, 3839L}}) {
    EXPECT_FALSE(IsConvertibleGeometry(w, h, rb)) << w << "x" << h << " pitch " << rb;
  }
}

}  // namespace
