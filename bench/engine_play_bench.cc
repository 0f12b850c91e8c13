// Playing files untimed through the null outputs with the player program
// (`qov --untimed --vo=null --ao=null --ao-null-untimed`) against
// `ffmpeg -threads N -i f -f null -` with the same decoder thread count on
// the same file: a 1080p H.264/AAC mp4 and a 2160p HEVC mp4 made with the
// ffmpeg tool first. Best of five runs each; the runs alternate, so that a
// change of the machine's load meets all alike.
// Figures: the player's frames per second over the tool's, as they stand; then
// without the display time of the last frame (1/30 s for these clips), which
// the player waits out before it ends the file even untimed, where the tool
// ends once the last frame is decoded: that is the goal's figure (>= 0.9x),
// against the tool as a user runs it. Then, as a diagnosis, against the tool
// with a single filter thread. By default the tool's filter graph starts a
// pool of threads, one per processor, after the first decoded frame; they
// only sleep, but on Linux their presence makes the scheduler wake the
// decoder's threads on busy processors less often, and decoding runs faster.
// A plain libavcodec loop speeds up alike when it starts that many sleeping
// threads, and so does the player. With one filter thread the tool does the
// same work without that side effect.
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "qrb_test/ffmpeg.h"
#include "qrb_test/process.h"
#include "qrb_test/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of one run of the command; negative when it failed.
double run_seconds(const std::vector<std::string> &argv)
{
    Clock::time_point t0 = Clock::now();
    qrb_test::ProcessResult r = qrb_test::run_process(argv);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r.status != 0) {
        fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.err.c_str());
        return -1;
    }
    return s;
}

void compare(const char *label, const std::string &file, int threads, double frame_duration)
{
    std::string n = std::to_string(threads);
    std::vector<std::string> engine = {std::string(QRB_OUT_DIR) + "/bin/qov", "--no-config", "--really-quiet",
                                       "--untimed", "--vo=null", "--ao=null", "--ao-null-untimed",
                                       "--vd-lavc-threads=" + n, file};
    std::vector<std::string> tool = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-threads", n, "-i", file,
                                     "-f", "null", "-"};
    std::vector<std::string> tool_one_filter_thread = tool;
    tool_one_filter_thread.insert(tool_one_filter_thread.end() - 3, {"-filter_threads", "1"});
    double best_engine = 1e9, best_tool = 1e9, best_tool_one = 1e9;
    for (int round = 0; round < 5; round++) {
        double e = run_seconds(engine), t = run_seconds(tool), t1 = run_seconds(tool_one_filter_thread);
        if (e <= 0 || t <= 0 || t1 <= 0)
            return;
        best_engine = std::min(best_engine, e);
        best_tool = std::min(best_tool, t);
        best_tool_one = std::min(best_tool_one, t1);
    }
    printf("%-28s engine %.3f s, ffmpeg %.3f s: %.2fx of ffmpeg's frames per second\n", label, best_engine,
           best_tool, best_tool / best_engine);
    printf("%-28s without the last frame's display time: %.2fx (goal >= 0.9x)\n", "",
           best_tool / (best_engine - frame_duration));
    printf("%-28s ffmpeg with one filter thread %.3f s: %.2fx, without the last frame's display time %.2fx\n", "",
           best_tool_one, best_tool_one / best_engine, best_tool_one / (best_engine - frame_duration));
}

} // namespace

int main()
{
    qrb_test::TempDir dir("qov-play-bench");
    int threads = (int)std::min(sysconf(_SC_NPROCESSORS_ONLN), 16L);
    std::string hd = qrb_test::ffmpeg_file("-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 -f lavfi -i "
                                           "sine=frequency=440:duration=10 -c:v libx264 -preset veryfast -c:a aac "
                                           "-shortest",
                                           dir.path + "/hd.mp4");
    std::string uhd = qrb_test::ffmpeg_file("-f lavfi -i testsrc2=size=3840x2160:rate=30:duration=3 -c:v libx265 "
                                            "-preset ultrafast -x265-params log-level=error",
                                            dir.path + "/uhd.mp4");
    printf("decoder threads: %d\n", threads);
    compare("1080p H.264/AAC, 10 s:", hd, threads, 1 / 30.0);
    compare("2160p HEVC, 3 s:", uhd, threads, 1 / 30.0);
    return 0;
}
