// The encoder's pure arithmetic: key interval, frame clock, configuration records.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder_config.h"

namespace FrameRelay {
namespace {

TEST(EncoderConfig, KeyIntervalRoundsCapsAndDefaults) {
  struct Case {
    double gopSeconds;
    int32_t fps, frames;
  } cases[] = {{2, 30, 60}, {100, 30, 900}, {0.01, 30, 1}, {-1, 30, 60}, {0, 60, 120},
               {NAN, 30, 60}, {INFINITY, 30, 60}, {0.25, 30, 8} /* 7.5 rounds away from zero */};
  for (const Case& c : cases) EXPECT_EQ(KeyIntervalFrames(c.gopSeconds, c.fps), c.frames) << c.gopSeconds;
}

TEST(EncoderConfig, FrameClockHasNoGapsAndRoundsHalfUp) {
  EXPECT_EQ(FrameStartUs(0, 30), 0u);
  EXPECT_EQ(FrameStartUs(1, 30), 33333u);
  EXPECT_EQ(FrameStartUs(2, 30), 66667u);
  EXPECT_EQ(FrameStartUs(3, 30), 100000u);
  EXPECT_EQ(FrameStartUs(1, 60), 16667u);
  EXPECT_EQ(FrameStartUs(600, 60), 10000000u);
}

TEST(EncoderConfig, AvcRecordCarriesTheSpsAndEveryPps) {
  std::vector<uint8_t> sps = {0x67, 0x64, 0x00, 0x28, 0xAC}, pps = {0x68, 0xEE}, second = {0x68, 0xCE, 0x38};
  std::vector<uint8_t> expected = {1, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x28, 0xAC,
                                   1, 0, 2, 0x68, 0xEE};
  EXPECT_EQ(AvcConfigurationRecord(sps, {pps}, 4), expected);
  std::vector<uint8_t> both = {1, 0x64, 0x00, 0x28, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x28, 0xAC,
                               2, 0, 2, 0x68, 0xEE, 0, 3, 0x68, 0xCE, 0x38};
  EXPECT_EQ(AvcConfigurationRecord(sps, {pps, second}, 4), both);
  EXPECT_TRUE(AvcConfigurationRecord({0x67, 0x64, 0x00}, {pps}, 4).empty()) << "SPS too short";
  EXPECT_TRUE(AvcConfigurationRecord(sps, {}, 4).empty()) << "no PPS";
  EXPECT_TRUE(AvcConfigurationRecord(sps, {pps, {}}, 4).empty()) << "an empty PPS";
  EXPECT_TRUE(AvcConfigurationRecord(sps, {pps}, 2).empty()) << "2-byte lengths";
}

TEST(EncoderConfig, HevcRecordNeedsFourByteLengthsAndArrays) {
  std::vector<uint8_t> record(40, 0);
  record[0] = 1;
  record[21] = 0x0F;
  record[22] = 3;
  EXPECT_EQ(HevcConfigurationRecord(record.data(), record.size()), record);
  auto broken = [&](size_t index, uint8_t value) {
    std::vector<uint8_t> r = record;
    r[index] = value;
    return HevcConfigurationRecord(r.data(), r.size()).empty();
  };
  EXPECT_TRUE(broken(0, 0));
  EXPECT_TRUE(broken(21, 0x0D)) << "2-byte lengths";
  EXPECT_TRUE(broken(22, 0)) << "no arrays";
  EXPECT_TRUE(HevcConfigurationRecord(record.data(), 22).empty());
}

}  // namespace
}  // namespace FrameRelay
