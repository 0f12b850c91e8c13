// The terminal side of the terminal video outputs' tests: clips made by
// ffmpeg, the helper program playing them on a pseudo-terminal of a chosen
// cell and pixel size (or on a pipe), everything it writes, its reports, and
// swscale's scaling of the same frames for comparison.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osdep/test/terminal_pty.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace qov_test {

// Near enough to swscale for the right frame; other frames of the clip
// stay below 20 dB.
inline constexpr double kTermMinPsnr = 26;

// Scaler flags matching the engine's default software-scaler settings.
inline const char *const kTermSwsFlags = "lanczos+accurate_rnd+full_chroma_int+full_chroma_inp";

// A raw 4:2:0 clip of distinct frames and its frames scaled by swscale.
struct TermClip {
    TempDir dir;
    int w, h, frames;
    std::string path;

    // The default source is smooth (so that chroma placement matters
    // little) and changes its hue strongly from frame to frame.
    TermClip(int w, int h, int frames, const char *source = "testsrc2", const char *filters = ",gblur=sigma=2,hue=h=t*900")
        : w(w), h(h), frames(frames)
    {
        path = dir / "clip.yuv";
        char args[256];
        snprintf(args, sizeof(args), "-f lavfi -i \"%s%csize=%dx%d:rate=25%s\" -frames:v %d -f rawvideo -pix_fmt yuv420p",
                 source, strchr(source, '=') ? ':' : '=', w, h, filters, frames);
        qrb_test::ProcessResult r = qrb_test::ffmpeg_line(std::string(args) + " " + path);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    // Every frame scaled to sw x sh packed RGB, one string per frame.
    std::vector<std::string> scaled(int sw, int sh) const
    {
        char args[512];
        std::string out = dir / ("scaled_" + std::to_string(sw) + "x" + std::to_string(sh) + ".rgb");
        snprintf(args, sizeof(args),
                 "-f rawvideo -pix_fmt yuv420p -s %dx%d -i %s -vf scale=%d:%d:flags=%s -pix_fmt rgb24 -f rawvideo",
                 w, h, path.c_str(), sw, sh, kTermSwsFlags);
        qrb_test::ProcessResult r = qrb_test::ffmpeg_line(std::string(args) + " " + out);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string all = qrb_test::read_file(out);
        std::vector<std::string> res;
        size_t size = (size_t)sw * sh * 3;
        for (size_t pos = 0; size && pos + size <= all.size(); pos += size)
            res.push_back(all.substr(pos, size));
        return res;
    }
};

// How far a picture is from a reference of the same size.
struct PixelDiff {
    int max = 255;
    double psnr = 0;
};

inline PixelDiff pixel_diff(const std::string &a, const std::string &b)
{
    PixelDiff d;
    if (a.size() != b.size() || a.empty())
        return d;
    d.max = 0;
    double se = 0;
    for (size_t n = 0; n < a.size(); n++) {
        int e = (int)(uint8_t)a[n] - (uint8_t)b[n];
        se += e * e;
        d.max = e > d.max ? e : -e > d.max ? -e : d.max;
    }
    d.psnr = se == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / (se / a.size()));
    return d;
}

// The index of the reference closest to a picture, -1 when none is near
// (PSNR at least min_psnr).
inline int closest_frame(const std::string &pic, const std::vector<std::string> &refs, double min_psnr)
{
    int best = -1;
    double best_psnr = min_psnr;
    for (size_t n = 0; n < refs.size(); n++) {
        double p = pixel_diff(pic, refs[n]).psnr;
        if (p >= best_psnr) {
            best_psnr = p;
            best = (int)n;
        }
    }
    return best;
}

// One run of the helper program.
struct TermRun {
    PtyChild child;
    std::thread reader;
    std::mutex lock;
    std::string output;
    std::vector<std::string> reports;
    int ack_fd = -1;
    int status = -1;

    static std::string program() { return test_program("vo_terminal_play"); }

    // Starts the helper on a terminal of cols x rows cells and xpx x ypx
    // pixels; with wait, it holds the output open until release().
    bool start(std::vector<std::string> args, int cols, int rows, int xpx = 0, int ypx = 0, bool wait = false)
    {
        args.insert(args.begin(), program());
        int ack[2] = {-1, -1};
        if (wait) {
            int p[2];
            if (pipe2(p, O_CLOEXEC))
                return false;
            // Out of the range the helper's standard descriptors take.
            ack[0] = fcntl(p[0], F_DUPFD, 50);
            ack[1] = p[1];
            close(p[0]);
            args.push_back("wait-fd=" + std::to_string(ack[0]));
        }
        bool ok = spawn_on_pty(child, args, cols, rows, xpx, ypx);
        if (ack[0] >= 0)
            close(ack[0]);
        ack_fd = ack[1];
        if (ok)
            reader = std::thread([this] { read_terminal(); });
        return ok;
    }

    void read_terminal()
    {
        for (;;) {
            pollfd pfd = {child.master, POLLIN, 0};
            if (poll(&pfd, 1, 30000) <= 0)
                return;
            char buf[65536];
            ssize_t n = read(child.master, buf, sizeof(buf));
            if (n <= 0)
                return; // EIO once the helper is gone
            std::lock_guard<std::mutex> g(lock);
            output.append(buf, n);
        }
    }

    // Reads reports up to and including `until` (or the end).
    void read_reports(const std::string &until = "end")
    {
        for (;;) {
            std::string ev = child.read_event();
            if (ev.empty())
                return;
            reports.push_back(ev);
            if (ev == until)
                return;
        }
    }

    std::string output_now()
    {
        std::lock_guard<std::mutex> g(lock);
        return output;
    }

    // With "step": lets the helper play its next frame and waits until it
    // reports the frame shown.
    bool step(size_t frame)
    {
        if (ack_fd < 0 || write(ack_fd, "x", 1) != 1)
            return false;
        read_reports("shown " + std::to_string(frame));
        return reported("shown " + std::to_string(frame));
    }

    void release()
    {
        if (ack_fd >= 0) {
            (void)!write(ack_fd, "x", 1);
            close(ack_fd);
            ack_fd = -1;
        }
    }

    // Lets the helper finish and collects everything.
    void finish()
    {
        release();
        read_reports();
        status = child.wait();
        if (reader.joinable())
            reader.join();
    }

    ~TermRun()
    {
        release();
        if (child.pid > 0)
            kill(child.pid, SIGKILL);
        if (reader.joinable()) {
            child.wait();
            reader.join();
        }
    }

    bool reported(const std::string &line) const
    {
        for (auto &r : reports)
            if (r == line)
                return true;
        return false;
    }
    // Reports of logged messages that contain the text.
    int logged(const std::string &text) const
    {
        int n = 0;
        for (auto &r : reports)
            n += r.rfind("log ", 0) == 0 && r.find(text) != std::string::npos;
        return n;
    }
};

// Plays a clip to the end on a terminal and returns the run.
inline void run_on_terminal(TermRun &run, const TermClip &clip, const char *vo, std::vector<std::string> args,
                            int cols, int rows, int xpx = 0, int ypx = 0)
{
    args.insert(args.begin(), {std::string("vo=") + vo, "clip=" + clip.path,
                               "size=" + std::to_string(clip.w) + "x" + std::to_string(clip.h)});
    ASSERT_TRUE(run.start(args, cols, rows, xpx, ypx));
    run.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.reported("end"));
}

// A small cursor over escape-sequence text.
struct Cursor {
    const std::string &s;
    size_t pos = 0;

    bool at_end() const { return pos >= s.size(); }
    bool eat(const std::string &lit)
    {
        if (s.compare(pos, lit.size(), lit) != 0)
            return false;
        pos += lit.size();
        return true;
    }
    bool eat_int(int *v)
    {
        size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
            pos++;
        if (pos == start)
            return false;
        *v = atoi(s.c_str() + start);
        return true;
    }
    // The text up to `lit`, which is eaten too; false when it never comes.
    bool take_until(const std::string &lit, std::string *out)
    {
        size_t end = s.find(lit, pos);
        if (end == std::string::npos)
            return false;
        *out = s.substr(pos, end - pos);
        pos = end + lit.size();
        return true;
    }
};

}  // namespace qov_test
