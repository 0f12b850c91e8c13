// The image sequence demuxer on PNG files made with the ffmpeg tool: "mf://"
// lists by numbered pattern, glob, "@" list file and comma list; single
// images; frame rate, duration and seeks.
#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "demux/test/lavf_env.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/temp_dir.h"

using namespace qov_test;

namespace {

// Numbered PNG files: three in "three/" (img001..img003) and fifty in
// "fifty/" (f01..f50), made once.
struct Images {
    TempDir tmp{"qov-mf"};
    std::string dir = tmp.path;
    Images()
    {
        run("mkdir -p '" + dir + "/three' '" + dir + "/fifty'");
        qrb_test::ffmpeg_line("-f lavfi -i testsrc=size=32x24:rate=25 -frames:v 3 '" + dir + "/three/img%03d.png'");
        qrb_test::ffmpeg_line("-f lavfi -i testsrc=size=16x16:rate=25 -frames:v 50 '" + dir + "/fifty/f%02d.png'");
    }
    std::string three(int n) const
    {
        char name[32];
        snprintf(name, sizeof(name), "/three/img%03d.png", n);
        return dir + name;
    }
};

const Images &images()
{
    static Images i;
    return i;
}

std::string file_bytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct MfPkt {
    double pts;
    std::string data;
};

std::vector<MfPkt> read_all(demuxer *d)
{
    std::vector<MfPkt> res;
    while (demux_packet *dp = demux_read_any_packet(d)) {
        EXPECT_TRUE(dp->keyframe);
        res.push_back({dp->pts, std::string((const char *)dp->buffer, dp->len)});
        free_demux_packet(dp);
    }
    return res;
}

} // namespace

TEST(DemuxMf, ListSpecificationsNameTheFilesInOrder)
{
    const Images &im = images();
    std::string list = im.dir + "/list.txt";
    {
        std::ofstream out(list);
        out << "  " << im.three(2) << "  \n\n" << im.dir << "/missing.png\n" << im.three(1) << "\n";
    }
    struct Case {
        std::string spec;
        std::vector<int> files;
        const char *logged;
    } cases[] = {
        {im.dir + "/three/img%03d.png", {1, 2, 3}, "search expr: "},
        {im.dir + "/three/img%%%03d.png", {}, nullptr},
        {im.dir + "/three/img", {1, 2, 3}, "search expr: "},
        {im.dir + "/three/*2.png", {2}, "search expr: "},
        {"@" + list, {2, 1}, nullptr},
        {im.three(3) + "," + im.dir + "/gone.png," + im.three(1), {3, 1}, "filelist: "},
    };
    for (const Case &c : cases) {
        LavfEnv env;
        env.set("mf-fps", "25");
        demuxer *d = env.open_file("mf://" + c.spec);
        std::string log = env.log_text();
        if (c.files.empty()) {
            EXPECT_EQ(d, nullptr) << c.spec;
            continue;
        }
        ASSERT_NE(d, nullptr) << c.spec << log;
        EXPECT_STREQ(d->desc->name, "mf");
        EXPECT_NE(log.find("number of files: " + std::to_string(c.files.size()) + "\n"), std::string::npos)
            << c.spec << log;
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.spec;
        }
        EXPECT_STREQ(env.sh(0)->codec->codec, "png");
        EXPECT_DOUBLE_EQ(env.sh(0)->codec->fps, 25);
        std::vector<MfPkt> pkts = read_all(d);
        ASSERT_EQ(pkts.size(), c.files.size()) << c.spec;
        for (size_t n = 0; n < pkts.size(); n++) {
            EXPECT_DOUBLE_EQ(pkts[n].pts, n / 25.0) << c.spec;
            EXPECT_EQ(pkts[n].data, file_bytes(im.three(c.files[n]))) << c.spec << " packet " << n;
        }
    }
}

TEST(DemuxMf, NumberedPatternStopsAfterFiveMisses)
{
    LavfEnv env;
    ASSERT_NE(env.open_file("mf://" + images().dir + "/three/img%03d.png"), nullptr);
    std::string log = env.log_text();
    // 0 is a miss, 1..3 are found, 4..7 are the other four misses.
    for (int n : {0, 4, 5, 6, 7}) {
        char name[32];
        snprintf(name, sizeof(name), "img%03d.png'\n", n);
        EXPECT_NE(log.find(name), std::string::npos) << n << log;
    }
    EXPECT_EQ(log.find("img008.png"), std::string::npos) << log;
}

TEST(DemuxMf, BadPatternsAreRefused)
{
    struct Case {
        const char *spec, *message;
    } cases[] = {
        {"/three/%d_%d.png", "unsupported expr format: '"},
        {"/three/%1234d.png", "unsupported expr format: '"},
        {"/three/%s.png", "unsupported expr format: '"},
        {"/nothing-here-", nullptr},
    };
    for (const Case &c : cases) {
        LavfEnv env;
        EXPECT_EQ(env.open_file("mf://" + images().dir + c.spec), nullptr) << c.spec;
        if (c.message) {
            EXPECT_NE(env.log_text().find(c.message), std::string::npos) << c.spec;
        }
    }
    // A list given as a URL names no file.
    LavfEnv env;
    EXPECT_EQ(env.open_file("mf://http://127.0.0.1:9/img%03d.png"), nullptr);
    EXPECT_NE(env.log_text().find("number of files: 0\n"), std::string::npos);
}

TEST(DemuxMf, SingleImageAtMfFps)
{
    LavfEnv env;
    env.set("mf-fps", "5");
    std::string file = images().three(1);
    ASSERT_NE(env.open_file(file, "mf"), nullptr) << env.log_text();
    EXPECT_STREQ(env.d->desc->name, "mf");
    sh_stream *sh = env.sh(0);
    EXPECT_STREQ(sh->codec->codec, "png");
    EXPECT_TRUE(sh->is_image);
    EXPECT_DOUBLE_EQ(sh->codec->fps, 5);
    EXPECT_DOUBLE_EQ(env.d->duration, 0.2);
    EXPECT_NE(env.log_text().find("Assuming this is an image format.\n"), std::string::npos);
    std::vector<MfPkt> pkts = read_all(env.d);
    ASSERT_EQ(pkts.size(), 1u);
    EXPECT_EQ(pkts[0].pts, 0);
    EXPECT_EQ(pkts[0].data, file_bytes(file));
}

TEST(DemuxMf, TypeOptionOverridesTheExtension)
{
    struct Case {
        const char *type;
        const char *codec; // null: refused
        const char *message;
    } cases[] = {
        {"jpg", "mjpeg", nullptr},
        {"TIFF", "tiff", nullptr},
        {"nonsense", nullptr, "--mf-type set to an unknown codec!\n"},
    };
    for (const Case &c : cases) {
        LavfEnv env;
        env.set("mf-type", c.type);
        demuxer *d = env.open_file(images().three(2), "mf");
        if (!c.codec) {
            EXPECT_EQ(d, nullptr) << c.type;
            EXPECT_NE(env.log_text().find(c.message), std::string::npos) << c.type;
            continue;
        }
        ASSERT_NE(d, nullptr) << c.type;
        EXPECT_STREQ(env.sh(0)->codec->codec, c.codec) << c.type;
    }
}

TEST(DemuxMf, SeeksByFrameAndFraction)
{
    LavfEnv env;
    env.set("mf-fps", "25");
    ASSERT_NE(env.open_file("mf://" + images().dir + "/fifty/f%02d.png"), nullptr);
    EXPECT_DOUBLE_EQ(env.d->duration, 2.0);
    struct Case {
        double target;
        int flags;
        double pts; // of the next packet; -1: nothing left
    } cases[] = {
        {1.0, 0, 1.0},
        {1.01, 0, 1.0},
        {1.01, DEMUX_SEEK_FORWARD, 26 / 25.0},
        {0.5, DEMUX_SEEK_FRACTION, 24 / 25.0},
        {-1.0, 0, 0},
        {9.0, 0, 49 / 25.0},
        {9.0, DEMUX_SEEK_FORWARD, -1},
    };
    for (const Case &c : cases) {
        demux_flush(env.d);
        env.d->desc->seek(env.d, c.target, c.flags);
        demux_packet *dp = demux_read_any_packet(env.d);
        if (c.pts < 0) {
            EXPECT_EQ(dp, nullptr) << c.target;
            continue;
        }
        ASSERT_NE(dp, nullptr) << c.target;
        EXPECT_NEAR(dp->pts, c.pts, 1e-9) << c.target << " flags " << c.flags;
        free_demux_packet(dp);
    }
}
