// The texts `load` builds and the paths it accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "video_player.h"

namespace qrb::video_source {
namespace {

TEST(LoadOptionText, BuildsTheItemsInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    LoadOptions options;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{.start = -5, .end = 0, .silent = true}, "start=0.000000,aid=no"},
      {{.start = 15}, "start=15.000000"},
      {{.start = 1.25, .end = 7.5}, "start=1.250000,end=7.500000"},
      {{.end = inf}, ""},
      {{.end = -3, .silent = true}, "aid=no"},
      {{.end = 2}, "end=2.000000"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> text = LoadOptionText(c.options);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
  }
}

TEST(LoadOptionText, RefusesANonFiniteStart) {
  for (double start : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(LoadOptionText({.start = start}));
}

TEST(AcceptablePath, TakesOnlyAbsoluteLocalPathsAndListsOfThem) {
  struct Case {
    const char* path;
    bool accepted;
  } cases[] = {
      {"/media/clip.mp4", true},
      {"/media/with, comma;.mp4", true},
      {"clip.mp4", false},
      {"./clip.mp4", false},
      {"~/clip.mp4", false},
      {"~user/clip.mp4", false},
      {"", false},
      {"http://example.com/clip.mp4", false},
      {"file:///media/clip.mp4", false},
      {"av://lavfi:testsrc", false},
      {"edl://!qrb_repeat;/media/clip.mp4,0,2", true},
      {"edl://!qrb_repeat\n/media/a.mp4,0,2\n/media/b.mp4,start=1,length=2\n", true},
      {"edl://%15%/media/clip.mp4,0,2", true},
      {"edl://file=/media/clip.mp4,length=2", true},
      {"edl://# comment, not a path\n/media/clip.mp4", true},
      {"edl://!qrb_repeat;clip.mp4,0,2", false},
      {"edl://!qrb_repeat;http://example.com/a.mp4,0,2", false},
      {"edl://file=http://example.com/a.mp4", false},
      {"edl://%22%http://example.com/a.mp4,0,2", false},
      {"edl://!mp4_dash,init=http://example.com/init;/media/a.mp4", false},
      {"edl://!delay_open,media_type=video;/media/a.mp4", false},
      {"edl://edl://!qrb_repeat;/media/a.mp4", false},
      {"edl://!qrb_repeat", false},
      {"edl://%99%/media/a.mp4", false},
      {"edl://", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptablePath(c.path), c.accepted) << c.path;
}

}  // namespace
}  // namespace qrb::video_source
