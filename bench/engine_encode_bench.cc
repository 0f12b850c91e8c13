// Encoding mode against the ffmpeg tool: the stand-alone program encodes a
// 720p clip with libx264 and AAC, and the tool encodes the same file with
// the same encoders and options; both times include process start (goal:
// frames per second at least 0.9x the tool's, output size within 1 %).
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "qrb_test/ffmpeg.h"
#include "qrb_test/temp_dir.h"

namespace {

constexpr int kFrames = 250;
const char kVideo[] = "preset=veryfast,crf=23,threads=2";

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The stand-alone program beside this one: out/bench/.. /bin/qov.
std::string qov_program()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path = n > 0 ? std::string(self, n) : std::string();
    return path.substr(0, path.rfind('/')) + "/../bin/qov";
}

long long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// The best of three runs of the shell line, in seconds; -1 when one failed.
double best_time(const std::string &line)
{
    double best = 1e30;
    for (int n = 0; n < 3; n++) {
        double t0 = now();
        if (qrb_test::run_shell(line).status != 0)
            return -1;
        best = std::min(best, now() - t0);
    }
    return best;
}

} // namespace

int main()
{
    qrb_test::TempDir dir("qov-encode-bench");
    std::string in = qrb_test::ffmpeg_file("-f lavfi -i testsrc2=size=1280x720:rate=25:duration=10 -f lavfi -i "
                                           "sine=frequency=440:duration=10 -c:v libx264 -preset ultrafast -c:a aac "
                                           "-shortest",
                                           dir.path + "/in.mp4");
    std::string ours = dir.path + "/qov.mkv", theirs = dir.path + "/ffmpeg.mkv";
    std::string qov = qov_program();
    double t_qov = best_time("'" + qov + "' '" + in + "' --no-config --really-quiet --o='" + ours +
                             "' --ovc=libx264 --ovcopts=" + kVideo + " --oac=aac --oacopts=b=128k");
    double t_ff = best_time(std::string(qrb_test::kFfmpeg) + "-i '" + in +
                            "' -c:v libx264 -preset veryfast -crf 23 -threads 2 -c:a aac -b:a 128k '" + theirs + "'");
    if (t_qov < 0 || t_ff < 0) {
        fprintf(stderr, "an encode failed\n");
        return 1;
    }
    double speed = t_ff / t_qov;
    double size = (double)file_size(ours) / (double)file_size(theirs);
    printf("encoding %d 720p frames: qov %.2f s (%.1f fps), ffmpeg %.2f s (%.1f fps), speed ratio %.2fx (goal >= 0.90x), "
           "size ratio %.3f (goal 0.99 .. 1.01)\n",
           kFrames, t_qov, kFrames / t_qov, t_ff, kFrames / t_ff, speed, size);
    return 0;
}
