// Helpers for the play-cycle tests: clips made with the ffmpeg tool, the
// stand-alone program run on them, and what its outputs wrote (raw float
// samples of the "pcm" audio output, image files of the "image" video
// output).
#pragma once

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace qov_play_test {

// A clip from lavfi sources and encoder arguments, placed in dir as name.
inline std::string clip(const std::string &dir, const std::string &name, const std::string &args)
{
    std::string made = qrb_test::ffmpeg_clip_line(args, qrb_test::extension_of(name));
    return qrb_test::place_clip(made, dir + "/" + name);
}

// 2 s of 160x96 testsrc2 at 25 fps with a 440 Hz tone, H.264/AAC.
inline std::string av_mp4(const std::string &dir, const std::string &name = "f.mp4")
{
    return clip(dir, name,
                "-f lavfi -i testsrc2=size=160x96:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                "-c:v libx264 -g 10 -c:a aac -shortest");
}

inline qov_test::ProcessResult qov(std::vector<std::string> args)
{
    args.insert(args.begin(), std::string(QRB_OUT_DIR) + "/bin/qov");
    return qov_test::run_process(args);
}

// The decoded audio of a file as 32-bit floats, as ffmpeg writes them.
inline std::vector<float> ffmpeg_samples(const std::string &file, const std::string &opts = "")
{
    std::string raw = file + ".ref.raw";
    qrb_test::ffmpeg_line("-i '" + file + "' " + opts + " -f f32le '" + raw + "'");
    std::string data = qrb_test::read_file(raw);
    std::vector<float> res(data.size() / 4);
    memcpy(res.data(), data.data(), res.size() * 4);
    return res;
}

inline void write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

inline std::vector<float> read_floats(const std::string &path)
{
    std::string data = qrb_test::read_file(path);
    std::vector<float> res(data.size() / 4);
    memcpy(res.data(), data.data(), res.size() * 4);
    return res;
}

// The largest difference of a and b x scale over their common length; a
// length mismatch gives infinity.
inline double max_diff(const std::vector<float> &a, const std::vector<float> &b, double scale = 1)
{
    if (a.size() != b.size() || a.empty())
        return INFINITY;
    double m = 0;
    for (size_t n = 0; n < a.size(); n++)
        m = fmax(m, fabs(a[n] - b[n] * scale));
    return m;
}

inline int count_files(const std::string &dir)
{
    int n = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline int count_lines_with(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        n++;
    return n;
}

// The audio output options that write raw floats to path.
inline std::vector<std::string> pcm_to(const std::string &path)
{
    return {"--vo=null", "--ao=pcm", "--ao-pcm-file=" + path, "--ao-pcm-waveheader=no", "--audio-format=float"};
}

} // namespace qov_play_test
