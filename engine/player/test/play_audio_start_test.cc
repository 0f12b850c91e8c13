// Audio-only playback from the start of a file: what the pcm output writes
// is ffmpeg's own decode sample by sample, including what a file carries
// before its start time (an AAC priming packet, the Vorbis start, the MP3
// decoder-delay trim, the part before a timestamp reset).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/test/play_support.h"

using namespace qov_play_test;

namespace {

// The pcm output's samples are ffmpeg's decode, with the video track off
// and on (a file without video plays the same either way).
void expect_ffmpeg_samples(const std::string &dir, const std::string &file)
{
    for (const char *video : {"--vid=no", "--vid=auto"}) {
        SCOPED_TRACE(video);
        std::string out = dir + "/out.raw";
        std::vector<std::string> args = pcm_to(out);
        args.push_back(file);
        args.push_back(video);
        qov_test::ProcessResult r = qov(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<float> got = read_floats(out);
        std::vector<float> ref = ffmpeg_samples(file);
        ASSERT_EQ(got.size(), ref.size());
        EXPECT_LT(max_diff(got, ref), 1e-6);
    }
}

TEST(PlayAudioStart, AudioOnlyPlaybackDecodesWhatFfmpegDecodes)
{
    qov_test::TempDir dir;
    struct Case {
        const char *name;
        std::string args;
    } cases[] = {
        // ffmpeg's aac encoder writes a priming packet before 0.
        {"aac.mp4", "-f lavfi -i sine=frequency=440:duration=2 -c:a aac"},
        {"vorbis.webm", "-f lavfi -i sine=frequency=440:duration=2 -c:a libvorbis"},
        {"vorbis51.mkv", "-f lavfi -i sine=frequency=440:duration=2 -af 'pan=5.1|c0=c0|c1=0.5*c0|c2=0.3*c0|"
                         "c3=0.1*c0|c4=0.7*c0|c5=0.9*c0' -c:a libvorbis"},
        {"lame24k.mp3", "-f lavfi -i sine=frequency=440:duration=2:sample_rate=24000 -c:a libmp3lame"},
        // With video: audio-only playback of the same file.
        {"av.mp4", "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                   "-c:v libx264 -preset ultrafast -c:a aac -shortest"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = clip(dir.path, c.name, c.args);
        ASSERT_FALSE(file.empty());
        expect_ffmpeg_samples(dir.path, file);
    }

    // Matroska whose timestamps start again from 0 part way through: the
    // first part runs from 0.1 s, the second from 0, so the second part's
    // first block lies before the file's start time, where a seek to the
    // start drops it (mkvmerge sets the times of the 32 ms AC-3 frames from
    // a list).
    SCOPED_TRACE("restart.mkv");
    std::string frames = clip(dir.path, "frames.mka", "-f lavfi -i sine=frequency=440:duration=4.3 -c:a ac3");
    ASSERT_FALSE(frames.empty());
    std::string times = "# timestamp format v4\n";
    for (int n = 0; n < 66; n++)
        times += std::to_string(100 + n * 32) + "\n";
    for (int n = 0; n < 100; n++)
        times += std::to_string(n * 32) + "\n";
    write_file(dir.path + "/times.txt", times);
    std::string file = dir.path + "/restart.mkv";
    qov_test::ProcessResult made = qrb_test::run_shell("mkvmerge -q -o '" + file + "' --cues 0:all --timestamps '0:" +
                                                       dir.path + "/times.txt' '" + frames + "'");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    expect_ffmpeg_samples(dir.path, file);
}

}  // namespace
