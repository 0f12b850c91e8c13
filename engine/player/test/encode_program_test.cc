// Encoding mode through the stand-alone program: a real clip encoded with
// the "lavc" outputs and the result read back with ffprobe and ffmpeg
// (codecs, size, frames, samples, duration, picture quality), metadata,
// standard output, two-pass logs, failures and the help lists.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <map>

#include "player/test/play_support.h"

using namespace qov_play_test;

namespace {

// 2 s of 160x96 testsrc2 at 25 fps with a tone, H.264/AAC, with a title.
std::string source(const std::string &dir)
{
    return clip(dir, "in.mp4",
                "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                "-c:v libx264 -g 10 -c:a aac -shortest -metadata title=Source -metadata artist=Someone");
}

std::string probe(const std::string &file, const std::string &what)
{
    return qrb_test::run_shell("ffprobe -v error -count_frames " + what + " -of default=nw=1 '" + file + "'").out;
}

// key=value lines of an ffprobe section.
std::map<std::string, std::string> fields(const std::string &text)
{
    std::map<std::string, std::string> res;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            res[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return res;
}

std::map<std::string, std::string> stream(const std::string &file, const char *sel)
{
    return fields(probe(file, std::string("-select_streams ") + sel +
                                  " -show_entries stream=codec_name,width,height,nb_read_frames,sample_rate"));
}

double duration(const std::string &file)
{
    return atof(fields(probe(file, "-show_entries format=duration"))["duration"].c_str());
}

std::map<std::string, std::string> tags(const std::string &file)
{
    return fields(probe(file, "-show_entries format_tags"));
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

qov_test::ProcessResult encode(const std::string &in, const std::string &out, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {in, "--o=" + out, "--ovc=libx264", "--oac=aac", "--no-config"};
    args.insert(args.end(), extra.begin(), extra.end());
    return qov(args);
}

// PSNR of b's pictures against a's, averaged over all frames.
double psnr(const std::string &a, const std::string &b)
{
    std::string err = qrb_test::run_shell("ffmpeg -nostdin -i '" + b + "' -i '" + a +
                                          "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1")
                          .out;
    size_t pos = err.find("average:");
    return pos == std::string::npos ? 0 : atof(err.c_str() + pos + 8);
}

TEST(EncodeProgram, EncodesWhatThePlayerPlays)
{
    qov_test::TempDir dir;
    std::string in = source(dir.path);
    ASSERT_FALSE(in.empty());
    std::string out = dir.path + "/out.mkv";
    qov_test::ProcessResult r = encode(in, out);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Opening muxer: Matroska"), std::string::npos);

    auto sv = stream(in, "v:0"), ov = stream(out, "v:0");
    EXPECT_EQ(ov["codec_name"], "h264");
    EXPECT_EQ(ov["width"], sv["width"]);
    EXPECT_EQ(ov["height"], sv["height"]);
    EXPECT_EQ(ov["nb_read_frames"], sv["nb_read_frames"]);
    EXPECT_EQ(stream(out, "a:0")["codec_name"], "aac");
    // ffmpeg's decoder drops each file's encoder delay.
    size_t src_samples = ffmpeg_samples(in, "-map 0:a").size();
    size_t out_samples = ffmpeg_samples(out, "-map 0:a").size();
    EXPECT_LE(labs((long)out_samples - (long)src_samples), 1024L) << src_samples << " " << out_samples;
    // Within a frame, and the audio encoder's delay that starts the video
    // later by up to one AAC frame.
    EXPECT_NEAR(duration(out), duration(in), 0.04 + 1024 / 44100.0);
    EXPECT_GT(psnr(in, out), 30.0);
}

// One frame a second: the audio of a frame's second is still on its way
// through the chain when the frame is ready. The frame waits for it, so
// the A/V difference stays within an audio frame and no desynchronisation
// is reported for a file that is in sync.
TEST(EncodeProgram, LowFrameRateStaysInSync)
{
    qov_test::TempDir dir;
    std::string in = clip(dir.path, "slow.mkv",
                          "-f lavfi -i color=c=blue:size=64x64:rate=1:duration=60 -f lavfi -i "
                          "anullsrc=r=8000:cl=mono -t 60 -c:v libx264 -preset ultrafast -c:a aac");
    ASSERT_FALSE(in.empty());
    std::string out = dir.path + "/out.mkv";
    qov_test::ProcessResult r = qov({"--no-config", in, "--length=40", "--o=" + out});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string text = r.out + r.err;
    EXPECT_EQ(text.find("desynchronisation"), std::string::npos) << text;
    double worst = 0;
    for (size_t at = text.find("A-V: "); at != std::string::npos; at = text.find("A-V: ", at + 1))
        worst = fmax(worst, fabs(atof(text.c_str() + at + 5)));
    EXPECT_LT(worst, 0.3) << text;
    EXPECT_NEAR(duration(out), 40, 1.1);
}

TEST(EncodeProgram, MetadataCopySetAndRemove)
{
    qov_test::TempDir dir;
    std::string in = source(dir.path);
    ASSERT_FALSE(in.empty());
    struct Case {
        std::vector<std::string> opts;
        const char *title;   // "" = absent
        const char *artist;
        const char *comment;
    } cases[] = {
        {{}, "Source", "Someone", ""},
        {{"--ocopy-metadata=no"}, "", "", ""},
        {{"--oset-metadata=comment=hello,title=Other"}, "Other", "Someone", "hello"},
        {{"--oremove-metadata=title"}, "", "Someone", ""},
        {{"--ocopy-metadata=no", "--oset-metadata=comment=only"}, "", "", "only"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        std::string out = dir.path + "/m" + std::to_string(n++) + ".mkv";
        qov_test::ProcessResult r = encode(in, out, c.opts);
        ASSERT_EQ(r.status, 0) << r.err;
        auto t = tags(out);
        // Matroska keeps the title apart and writes other keys upper-case.
        EXPECT_EQ(t["TAG:title"], c.title);
        EXPECT_EQ(t["TAG:ARTIST"], c.artist);
        EXPECT_EQ(t["TAG:COMMENT"], c.comment);
    }
}

TEST(EncodeProgram, StandardOutputCarriesOnlyTheStream)
{
    qov_test::TempDir dir;
    std::string in = source(dir.path);
    ASSERT_FALSE(in.empty());
    std::string qov_bin = std::string(QRB_OUT_DIR) + "/bin/qov";
    qov_test::ProcessResult r = qrb_test::run_shell(
        "'" + qov_bin + "' '" + in + "' --o=- --of=matroska --ovc=libx264 --oac=aac --no-config 2>'" + dir.path +
        "/err.txt' | ffprobe -v error -show_entries stream=codec_name -of default=nw=1 -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("codec_name=h264"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("codec_name=aac"), std::string::npos) << r.out;
    std::string err = qrb_test::read_file(dir.path + "/err.txt");
    EXPECT_NE(err.find("Opening muxer: Matroska"), std::string::npos) << err;
}

// Bits per second of the first video stream's packets over the clip's 2 s.
double video_bit_rate(const std::string &file)
{
    std::string sizes = qrb_test::run_shell("ffprobe -v error -select_streams v:0 -show_entries packet=size "
                                            "-of csv=p=0 '" + file + "'")
                            .out;
    double bytes = 0;
    for (size_t pos = 0; pos < sizes.size();) {
        bytes += atof(sizes.c_str() + pos);
        size_t end = sizes.find('\n', pos);
        pos = end == std::string::npos ? sizes.size() : end + 1;
    }
    return bytes * 8 / 2.0;
}

TEST(EncodeProgram, TwoPassLogs)
{
    qov_test::TempDir dir;
    std::string in = source(dir.path);
    ASSERT_FALSE(in.empty());
    // libvpx hands its first-pass statistics to the caller; MPEG-4 runs
    // libavcodec's own rate control, which budgets each frame from the
    // frame rate: its second pass must reach about the asked bit rate.
    for (const char *codec : {"libvpx", "mpeg4"}) {
        SCOPED_TRACE(codec);
        std::string out = dir.path + "/two-" + codec + ".mkv";
        std::string log = out + "-video-pass1.log";
        std::string ovc = std::string("--ovc=") + codec;
        qov_test::ProcessResult r = encode(in, out, {ovc, "--ovcopts=flags=+pass1,b=300k"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE((r.out + r.err).find("Writing to 2-pass log: " + log), std::string::npos);
        EXPECT_GT(qrb_test::read_file(log).size(), 0u);

        r = encode(in, out, {ovc, "--ovcopts=flags=+pass2,b=300k"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE((r.out + r.err).find("Reading 2-pass log: " + log), std::string::npos);
        EXPECT_EQ(stream(out, "v:0")["nb_read_frames"], "50");
        double rate = video_bit_rate(out);
        EXPECT_GT(rate, 300000 * 0.5);
        EXPECT_LT(rate, 300000 * 2.0);
    }

    std::string other = dir.path + "/nolog.mkv";
    qov_test::ProcessResult r = encode(in, other, {"--ovc=libvpx", "--ovcopts=flags=+pass2,b=300k"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("could not open '" + other + "-video-pass1.log', disabling 2-pass encoding at pass 2"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(stream(other, "v:0")["nb_read_frames"], "50");
}

TEST(EncodeProgram, TracksTheTargetFormatCannotTakeAreLeftOut)
{
    qov_test::TempDir dir;
    std::string in = source(dir.path);
    ASSERT_FALSE(in.empty());
    // A WAV file has no video codec: the video track is disabled, the audio
    // encoded; with the video codec forced, the track is kept and fails.
    std::string wav = dir.path + "/out.wav";
    qov_test::ProcessResult r = qov({in, "--o=" + wav, "--no-config"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Disabling video (not supported by target format)."), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(stream(wav, "a:0")["codec_name"], "pcm_s16le");
    EXPECT_TRUE(stream(wav, "v").empty());
    EXPECT_EQ(stream(wav, "a:0")["sample_rate"], stream(in, "a:0")["sample_rate"]);
    // PCM keeps every sample and adds none (no encoder delay, no padding).
    EXPECT_EQ(ffmpeg_samples(wav, "-map 0:a").size(), ffmpeg_samples(in, "-map 0:a").size());

    std::string forced = dir.path + "/forced.wav";
    r = qov({in, "--o=" + forced, "--ovc=libx264", "--no-config"});
    EXPECT_EQ((r.out + r.err).find("Disabling video"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.status, 0) << r.out << r.err;
}

TEST(EncodeProgram, FailuresWriteNothingAndExitNonZero)
{
    qov_test::TempDir dir;
    std::string in = source(dir.path);
    ASSERT_FALSE(in.empty());
    struct Case {
        std::vector<std::string> opts;
        const char *message;
    } cases[] = {
        {{"--frames=0"}, "no data written to target file"},
        {{"--ovc=nosuchcodec"}, "codec 'nosuchcodec' not found."},
        {{"--oac=libx264"}, "codec for audio has wrong media type"},
        {{"--of=nosuchformat"}, "format not found"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::string out = dir.path + "/f" + std::to_string(n++) + ".mkv";
        qov_test::ProcessResult r = encode(in, out, c.opts);
        EXPECT_NE(r.status, 0);
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(exists(out));
    }
}

// A codec option the encoder does not know is reported and left out; the
// file is encoded all the same.
TEST(EncodeProgram, UnknownCodecOptionsAreReportedAndIgnored)
{
    qov_test::TempDir dir;
    std::string in = source(dir.path);
    ASSERT_FALSE(in.empty());
    struct Case {
        const char *opt, *stream;
    } cases[] = {{"--ovcopts=nosuchoption=1", "v:0"}, {"--oacopts=nosuchoption=1", "a:0"}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opt);
        std::string out = dir.path + "/o" + std::to_string(n++) + ".mkv";
        qov_test::ProcessResult r = encode(in, out, {c.opt});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("AVOption 'nosuchoption' not found."), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(stream(out, c.stream)["codec_name"].empty());
    }
}

TEST(EncodeProgram, HelpListings)
{
    struct Case {
        const char *opt;
        const char *heading;
        const char *line;
    } cases[] = {
        {"--of=help", "Available output formats:", "  --of=matroska      Matroska"},
        {"--ovc=help", "Available output video codecs:", "  --ovc=libx264"},
        {"--oac=help", "Available output audio codecs:", "  --oac=aac"},
        {"--ofopts=help", "Available output format ctx->options:", "Additionally, for --of=matroska:"},
        {"--oacopts=help", "Available output audio codec ctx->options:", "Additionally, for --oac=aac:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opt);
        qov_test::ProcessResult r = qov({c.opt, "--no-config"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.heading), std::string::npos) << r.out.substr(0, 400);
        EXPECT_NE(r.out.find(c.line), std::string::npos);
    }
    // Only the forced encoder's own options, with its flag constants indented.
    qov_test::ProcessResult r = qov({"--ovcopts=help", "--ovc=libx264", "--no-config"});
    EXPECT_NE(r.out.find("Available output video codec ctx->options:"), std::string::npos);
    EXPECT_NE(r.out.find("Additionally, for --ovc=libx264:"), std::string::npos);
    EXPECT_EQ(r.out.find("Additionally, for --ovc=mpeg4:"), std::string::npos);
    EXPECT_NE(r.out.find("\n  --ovcopts=flags=<flags>"), std::string::npos);
    EXPECT_NE(r.out.find("\n              [+-]mv4"), std::string::npos);
}

} // namespace
