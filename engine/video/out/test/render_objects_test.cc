// What an "opengl" render context holds over a run of several hundred
// frames through the render-interface test client: the renderer's buffers
// out to the decoder (advanced control with direct rendering) and the GL
// fences of its frames stay bounded instead of growing with every frame or
// file, and every fence is deleted by the time the context is freed.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "player/test/play_support.h"
#include "test/support/process.h"

using namespace qov_play_test;

namespace {

struct Objects {
    int status = -1;
    std::string err;
    std::vector<long long> buffers, fences; // after each render
    long long created = -1, deleted = -1;   // fences, after the context is freed
};

Objects run_client(const std::string &dir, const std::string &file, std::vector<std::string> opts)
{
    std::string out = dir + "/client";
    std::vector<std::string> argv = {qov_test::test_program("engine_render_client"), out, "160x96", file, "ao=null",
                                     "objects=1"};
    argv.insert(argv.end(), opts.begin(), opts.end());
    qov_test::ProcessResult p = qov_test::run_process(argv);
    Objects res;
    res.status = p.status;
    res.err = p.err;
    std::istringstream in(qrb_test::read_file(out + ".txt"));
    for (std::string line; std::getline(in, line);) {
        long long a, b;
        if (sscanf(line.c_str(), "objects %lld %lld", &a, &b) == 2) {
            res.buffers.push_back(a);
            res.fences.push_back(b);
        }
        sscanf(line.c_str(), "fences %lld %lld", &res.created, &res.deleted);
    }
    return res;
}

long long peak(const std::vector<long long> &v, size_t from, size_t to)
{
    return v.empty() ? 0 : *std::max_element(v.begin() + from, v.begin() + to);
}

TEST(RenderObjects, BuffersAndFencesStayBoundedOverARun)
{
    qov_test::TempDir dir;
    // Two files of 200 frames each, played as one list (some renders may be
    // lost on a loaded machine).
    std::vector<std::string> files;
    for (const char *name : {"a.mp4", "b.mp4"}) {
        files.push_back(clip(dir.path, name,
                             "-f lavfi -i testsrc2=size=160x96:rate=50:duration=4 -c:v libx264 -g 25 -pix_fmt yuv420p"));
        ASSERT_FALSE(files.back().empty());
    }
    std::string list = dir.path + "/list.m3u";
    write_file(list, files[0] + "\n" + files[1] + "\n");
    struct Case {
        const char *what;
        std::vector<std::string> opts;
        bool direct_rendering;
    } cases[] = {
        {"direct rendering", {"advanced=1", "vd-lavc-dr=yes"}, true},
        {"plain", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Objects o = run_client(dir.path, list, c.opts);
        ASSERT_EQ(o.status, 0) << o.err;
        size_t n = o.buffers.size();
        // Of the 400 frames a loaded sanitizer build may render only half.
        ASSERT_GE(n, 100u) << "renders";
        // The GL context keeps no more than the swap chain's depth of fences
        // (2), and deletes the rest when it goes.
        EXPECT_LE(peak(o.fences, 0, n), 2);
        EXPECT_GE(o.created, (long long)n);
        EXPECT_EQ(o.deleted, o.created);
        if (!c.direct_rendering) {
            EXPECT_EQ(peak(o.buffers, 0, n), 0);
            continue;
        }
        // The decoder renders into the renderer's buffers, and the ones it
        // let go are freed while it plays: the second file holds about as
        // many as the first (the decoder's own pool), not those of both.
        long long first = peak(o.buffers, 0, n / 2), second = peak(o.buffers, n / 2, n);
        EXPECT_GT(first, 0);
        EXPECT_LE(second, first + first / 4) << "first half " << first << ", second half " << second;
    }
}

} // namespace
