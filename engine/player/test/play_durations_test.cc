// Start, position and duration of files whose own timestamps mislead: a
// transport stream whose two programmes run on clocks far apart, and FLAC
// files whose frame headers give wrong sample positions (one made here, and
// the shared copies of real-world files when they are there).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "player/test/client_support.h"
#include "player/test/flac_blocks.h"
#include "player/test/play_support.h"
#include "qov/client.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

struct Times {
    double start_pos = -1, end_pos = -1, duration = -1;
};

double get_double(qov_handle *h, const char *name)
{
    double v = -1;
    qov_get_property(h, name, QOV_FORMAT_DOUBLE, &v);
    return v;
}

// Plays the file to its end as fast as the outputs allow; the position at
// the start and, once the end is reached, the position and the duration.
Times play_through(const std::string &file)
{
    Times t;
    Player p(false);
    for (const char *opt : {"vo", "ao"})
        qov_set_option_string(p.h, opt, "null");
    qov_set_option_string(p.h, "ao-null-untimed", "yes");
    qov_set_option_string(p.h, "keep-open", "yes");
    qov_set_option_string(p.h, "pause", "yes");
    if (qov_initialize(p.h) != 0)
        return t;
    const char *args[] = {"loadfile", file.c_str(), nullptr};
    if (qov_command(p.h, args) != 0 || !wait_for(p.h, QOV_EVENT_PLAYBACK_RESTART, 30))
        return t;
    t.start_pos = get_double(p.h, "time-pos");
    qov_set_property_string(p.h, "pause", "no");
    for (int n = 0; n < 1200; n++) {
        int eof = 0;
        if (qov_get_property(p.h, "eof-reached", QOV_FORMAT_FLAG, &eof) == 0 && eof)
            break;
        usleep(50000);
    }
    t.end_pos = get_double(p.h, "time-pos");
    t.duration = get_double(p.h, "duration");
    return t;
}

// first_frame: where the first picture (or sound) lies after the start.
void expect_times(const std::string &file, double first_frame, double length, double tolerance)
{
    Times t = play_through(file);
    EXPECT_NEAR(t.start_pos, first_frame, 0.5) << file;
    EXPECT_NEAR(t.duration, length, tolerance) << file;
    EXPECT_NEAR(t.end_pos, length, tolerance) << file;
}

// The shared copy of a real-world file, or "" when there is none.
std::string repro_file(const std::string &name)
{
    const char *env = getenv("QRB_REPRO_DIR");
    std::string dirs[] = {env ? env : "", std::string(QRB_SOURCE_DIR) + "/../shared/repro/engine",
                          std::string(QRB_SOURCE_DIR) + "/../../shared/repro/engine"};
    for (const std::string &dir : dirs) {
        std::string path = dir + "/" + name;
        if (!dir.empty() && access(path.c_str(), R_OK) == 0)
            return path;
    }
    return "";
}

TEST(PlayDurations, ProgrammesOnDifferentClocks)
{
    qov_test::TempDir dir;
    std::string file = clip(
        dir.path, "two.ts",
        "-f lavfi -t 3 -i testsrc2=s=320x240:r=25 -f lavfi -t 3 -i sine=f=440:sample_rate=48000 -itsoffset 20000 "
        "-f lavfi -t 3 -i testsrc2=s=320x240:r=25 -itsoffset 20000 -f lavfi -t 3 -i sine=f=1000:sample_rate=48000 "
        "-map 2:v -map 3:a -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 "
        "-program program_num=1:st=0:st=1 -program program_num=2:st=2:st=3 -copyts -f mpegts");
    ASSERT_FALSE(file.empty());
    expect_times(file, 0, 3, 0.5);
}

TEST(PlayDurations, FlacWithOldVariableBlockSizes)
{
    qov_test::TempDir dir;
    std::string file = dir.path + "/old.flac";
    uint64_t samples = write_old_variable_blocksize_flac(file, 20);
    ASSERT_GT(samples, 0u);
    expect_times(file, 0, samples / 44100.0, 0.1);
}

TEST(PlayDurations, RealWorldFiles)
{
    // The transport stream's first decodable picture comes 1.85 s after its
    // programme's first sound (as ffprobe shows the frames).
    struct Case {
        const char *name;
        double first_frame, length, tolerance;
    } cases[] = {{"two-programmes.ts", 1.85, 3, 0.5}, {"flake-0.11-variable-blocksize.flac", 0, 25.69, 0.1}};
    std::string missing;
    for (const Case &c : cases) {
        std::string file = repro_file(c.name);
        if (file.empty())
            missing += std::string(" ") + c.name;
        else
            expect_times(file, c.first_frame, c.length, c.tolerance);
    }
    if (!missing.empty())
        GTEST_SKIP() << "no copy of" << missing << " (shared/repro/engine next to the source, or QRB_REPRO_DIR)";
}

} // namespace
