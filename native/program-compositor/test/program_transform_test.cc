#include "program_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ProgramCompositor;

TEST(ProgramTransform, FitModesPlaceFourThreeInSixteenNine) {
  struct Case {
    const char* fit;
    float fitX, fitY;
  } cases[] = {
      {"contain", 0.75f, 1.0f},
      {"cover", 1.0f, 4.0f / 3.0f},
      {"stretch", 1.0f, 1.0f},
      {"Cover", 0.75f, 1.0f},  // any other string is contain
  };
  for (const Case& c : cases) {
    ProgramTransformOptions o;
    o.fit = c.fit;
    Transform t = ReadProgramTransform(o, 1920, 1080, 640, 480);
    EXPECT_FLOAT_EQ(t.fitX, c.fitX) << c.fit;
    EXPECT_FLOAT_EQ(t.fitY, c.fitY) << c.fit;
    EXPECT_FLOAT_EQ(t.scaleX, c.fitX) << c.fit;
    EXPECT_FLOAT_EQ(t.outputAspect, 1920.0f / 1080.0f);
  }
  // A portrait source in a landscape output, and tiny sizes counted as 1.
  Transform portrait = ReadProgramTransform({}, 1600, 900, 900, 1600);
  EXPECT_NEAR(portrait.fitX, (900.0 / 1600.0) / (1600.0 / 900.0), 1e-6);
  Transform tiny = ReadProgramTransform({}, 1, 1, 0, 1);
  EXPECT_FLOAT_EQ(tiny.fitX, 1.0f);
  EXPECT_FLOAT_EQ(tiny.outputAspect, 1.0f);
}

TEST(ProgramTransform, NumericKeysScaleOffsetCropAndRotate) {
  ProgramTransformOptions o;
  o.rotate = 90;
  o.scale = 0;        // floor of 1 %
  o.stretchX = 200;
  o.offsetX = 25;
  o.offsetY = 10;
  o.cropLeft = 150;   // clamped to 100 %
  o.cropTop = -5;     // clamped to 0
  o.cropRight = 30;
  o.fit = "stretch";
  Transform t = ReadProgramTransform(o, 1920, 1080, 1920, 1080);
  EXPECT_NEAR(t.cosRotation, 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(t.sinRotation, 1.0f);
  EXPECT_FLOAT_EQ(t.scaleX, 0.01f * 2.0f);
  EXPECT_FLOAT_EQ(t.scaleY, 0.01f);
  EXPECT_FLOAT_EQ(t.offsetX, 0.25f);
  EXPECT_FLOAT_EQ(t.offsetY, -0.1f);
  EXPECT_FLOAT_EQ(t.cropLeft, 1.0f);
  EXPECT_FLOAT_EQ(t.cropTop, 0.0f);
  EXPECT_FLOAT_EQ(t.cropRight, 0.3f);

  ProgramTransformOptions nan;
  nan.scale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FLOAT_EQ(ReadProgramTransform(nan, 100, 100, 100, 100).scaleX, 0.01f);
}

// A scene with no offset or rotation, given or left out, has +0 zeros, which
// the shader needs to copy or mix its texels as they are.
TEST(ProgramTransform, NoOffsetOrRotationIsPositiveZero) {
  for (double zero : {0.0, -0.0}) {
    ProgramTransformOptions given;
    given.offsetX = given.offsetY = given.rotate = zero;
    for (const ProgramTransformOptions& o : {ProgramTransformOptions{}, given}) {
      Transform t = ReadProgramTransform(o, 1920, 1080, 1920, 1080);
      EXPECT_EQ(t.offsetX, 0.0f);
      EXPECT_EQ(t.offsetY, 0.0f);
      EXPECT_EQ(t.sinRotation, 0.0f);
      EXPECT_FALSE(std::signbit(t.offsetX) || std::signbit(t.offsetY) || std::signbit(t.sinRotation))
          << "offsets " << t.offsetX << " " << t.offsetY << ", sine " << t.sinRotation << " (given " << zero << ")";
    }
  }
}

TEST(ProgramTransform, BackgroundNeedsHashAndSixHexDigits) {
  struct Case {
    const char* text;
    bool taken;
  } cases[] = {{"#FF8000", true}, {"#ff8000", true}, {"#FF80", false},   {"FF8000", false},
               {"#GG0000", false}, {"# FF800", false}, {"#-F8000", false}, {"#FF8000 ", false}};
  for (const Case& c : cases) {
    ProgramTransformOptions o;
    o.background = c.text;
    Transform t = ReadProgramTransform(o, 1920, 1080, 1920, 1080);
    if (c.taken) {
      EXPECT_FLOAT_EQ(t.backgroundRed, 1.0f) << c.text;
      EXPECT_NEAR(t.backgroundGreen, 0.50196f, 1e-5) << c.text;
      EXPECT_FLOAT_EQ(t.backgroundBlue, 0.0f) << c.text;
    } else {
      EXPECT_EQ(t.backgroundRed + t.backgroundGreen + t.backgroundBlue, 0.0f) << c.text;
    }
  }
}

TEST(ProgramTransform, TransitionIdsAreExact) {
  const char* ids[] = {"cut", "dissolve", "fade-black", "wipe-left", "wipe-right",
                       "wipe-up", "wipe-down", "iris", "blinds", "zoom"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ProgramTransitionType(ids[i]), i);
  EXPECT_EQ(ProgramTransitionType("Dissolve"), 0);
  EXPECT_EQ(ProgramTransitionType("zoom "), 0);
  EXPECT_EQ(ProgramTransitionType(""), 0);
}

TEST(ProgramTransform, TransitionProgress) {
  EXPECT_EQ(ProgramTransitionProgress(0, 500, true, 10, 20), 1.0f);   // cut
  EXPECT_EQ(ProgramTransitionProgress(1, 0, true, 10, 20), 1.0f);     // no duration
  EXPECT_EQ(ProgramTransitionProgress(1, 500, false, 10, 20), 1.0f);  // no outgoing
  EXPECT_EQ(ProgramTransitionProgress(1, 500, true, 0, 20), 0.0f);    // armed, not begun
  EXPECT_FLOAT_EQ(ProgramTransitionProgress(1, 500, true, 1'000'000'000, 1'250'000'000), 0.5f);
  EXPECT_EQ(ProgramTransitionProgress(1, 500, true, 1'000'000'000, 3'000'000'000), 1.0f);
  EXPECT_EQ(ProgramTransitionProgress(1, 500, true, 1'000'000'000, 900'000'000), 0.0f);
}

TEST(ProgramTransform, SameTransformTreatsNanAsChange) {
  Transform a, b;
  EXPECT_TRUE(SameTransform(a, b));
  b.offsetX = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(SameTransform(b, b));
}
