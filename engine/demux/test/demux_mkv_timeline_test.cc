// Matroska ordered chapters played as a timeline: chapters of the file
// itself and of a linked segment found in the same folder, a segment that
// is never found counted as missing time, pieces that meet merged, and the
// option that turns ordered chapters off.
#include <gtest/gtest.h>

#include <fstream>

#include "common/tags.h"
#include "demux/test/mkv_env.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

using namespace qov_test;

namespace {

std::string chapter(int uid, const char *start, const char *end, const char *name, const char *segment)
{
    std::string s = "<ChapterAtom><ChapterUID>" + std::to_string(uid) + "</ChapterUID><ChapterTimeStart>" + start +
                    "</ChapterTimeStart><ChapterTimeEnd>" + end + "</ChapterTimeEnd>";
    if (segment)
        s += std::string("<ChapterSegmentUID format=\"hex\">") + segment + "</ChapterSegmentUID>";
    return s + "<ChapterDisplay><ChapterString>" + name + "</ChapterString></ChapterDisplay></ChapterAtom>";
}

const char *const linked_uid = "bb bb bb bb bb bb bb bb bb bb bb bb bb bb bb bb";
const char *const lost_uid = "cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc";

struct Files {
    TempDir tmp{"qov-mkv-oc"};
    std::string dir = tmp.path;
    bool ok = true;
    void sh(const std::string &cmd)
    {
        ProcessResult r = run_process({"/bin/sh", "-c", cmd});
        EXPECT_EQ(r.status, 0) << cmd << r.err;
        ok &= r.status == 0;
    }
    // A main file with an ordered edition (and a plain one) over the given
    // chapters, its segment UID all 0xaa.
    void make_main(const char *name, const std::string &chapters)
    {
        std::ofstream(dir + "/ch.xml") << "<?xml version=\"1.0\"?><Chapters><EditionEntry>"
                                          "<EditionFlagOrdered>1</EditionFlagOrdered><EditionFlagDefault>1"
                                          "</EditionFlagDefault><EditionUID>1001</EditionUID>"
                                       << chapters
                                       << "</EditionEntry><EditionEntry><EditionUID>1002</EditionUID>"
                                       << chapter(9, "00:00:00.000", "00:00:02.000", "Plain", nullptr)
                                       << "</EditionEntry></Chapters>";
        sh("mkvmerge -q -o " + dir + "/" + name + " --segment-uid 0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa --chapters " +
           dir + "/ch.xml " + dir + "/m.src");
        unlink((dir + "/ch.xml").c_str());
    }
    Files()
    {
        std::string ff = "ffmpeg -nostdin -v error -y -f lavfi -i ";
        std::string enc = " -c:v libx264 -preset ultrafast -g 5 -f matroska ";
        sh(ff + "testsrc=size=160x120:rate=25:duration=2" + enc + dir + "/m.src");
        sh(ff + "testsrc2=size=160x120:rate=25:duration=2" + enc + dir + "/b.src");
        sh("mkvmerge -q -o " + dir + "/linked.mkv --segment-uid 0xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb " + dir + "/b.src");
        make_main("main.mkv", chapter(1, "00:00:00.000", "00:00:01.000", "Own", nullptr) +
                                  chapter(2, "00:00:00.400", "00:00:01.200", "Linked", linked_uid) +
                                  chapter(3, "00:00:00.000", "00:00:00.500", "Lost", lost_uid) +
                                  chapter(4, "00:00:01.000", "00:00:01.600", "OwnAgain", nullptr));
    }
};

Files &files()
{
    static Files f;
    return f;
}

} // namespace

TEST(DemuxMkvTimeline, OrderedChaptersWithALinkedSegment)
{
    ASSERT_TRUE(files().ok);
    MkvEnv env;
    ASSERT_NE(env.open_path(files().dir + "/main.mkv", nullptr), nullptr) << env.log_text();
    std::string log = env.log_text();
    EXPECT_STREQ(env.d->desc->name, "timeline") << log;
    for (const char *msg : {"File uses ordered chapters, will build edit timeline.\n",
                            "This file references data from other sources.\n",
                            "Will scan other files in the same directory to find referenced sources.\n",
                            "Failed to find ordered chapter part!\n",
                            "There are 0.500 seconds missing from the timeline!\n"})
        EXPECT_NE(log.find(msg), std::string::npos) << msg << log;
    EXPECT_NE(log.find("Match for source 1: " + files().dir + "/linked.mkv\n"), std::string::npos) << log;
    // Own 1 s, then 0.8 s of the linked file, then 0.6 s of the main file again;
    // the lost chapter has no part and no chapter entry.
    EXPECT_NEAR(env.d->duration, 2.4, 0.05);
    struct Chapter {
        double pts;
        const char *title;
    } want[] = {{0, "Own"}, {1.0, "Linked"}, {1.8, "OwnAgain"}};
    ASSERT_EQ(env.d->num_chapters, 3);
    for (int n = 0; n < 3; n++) {
        EXPECT_NEAR(env.d->chapters[n].pts, want[n].pts, 1e-6) << n;
        EXPECT_STREQ(qv_tags_get_str(env.d->chapters[n].metadata, "title"), want[n].title) << n;
    }
    MkvPackets got = env.read_all();
    ASSERT_EQ(got.size(), 1u);
    // 25 frames per second over 2.4 s; each of the three parts may bring up
    // to a group of pictures (5 frames) around its edges for the decoder.
    EXPECT_GE(got[0].size(), 58u);
    EXPECT_LE(got[0].size(), 60u + 3 * 5);
    double last = -1;
    for (const MkvPkt &p : got[0]) {
        EXPECT_GE(p.pts, last - 0.2);
        EXPECT_LT(p.pts, 2.45);
        last = p.pts;
    }
}

TEST(DemuxMkvTimeline, PiecesThatMeetMergeWithinTheThreshold)
{
    ASSERT_TRUE(files().ok);
    std::string mains = chapter(1, "00:00:00.000", "00:00:01.000", "A", nullptr) +
                        chapter(2, "00:00:01.050", "00:00:01.600", "B", nullptr);
    files().make_main("merge.mkv", mains);
    struct Case {
        const char *threshold;
        bool merged;
        double duration;
    } cases[] = {{"100", true, 1.6}, {"0", false, 1.55}};
    for (const Case &c : cases) {
        MkvEnv env;
        env.set("chapter-merge-threshold", c.threshold);
        ASSERT_NE(env.open_path(files().dir + "/merge.mkv", nullptr), nullptr);
        EXPECT_EQ(env.logged("Merging timeline part 1 with offset 50 ms.\n"), c.merged) << c.threshold;
        EXPECT_NEAR(env.d->duration, c.duration, 1e-3) << c.threshold;
        EXPECT_EQ(env.logged("There are "), false) << c.threshold;
    }
}

TEST(DemuxMkvTimeline, DisabledOrderedChaptersPlayTheFileItself)
{
    ASSERT_TRUE(files().ok);
    MkvEnv env;
    env.set("ordered-chapters", "no");
    ASSERT_NE(env.open_path(files().dir + "/main.mkv", nullptr), nullptr);
    EXPECT_STREQ(env.d->desc->name, "mkv");
    EXPECT_TRUE(env.logged("File uses ordered chapters, but you have disabled support for them. Ignoring.\n"));
    EXPECT_NEAR(env.d->duration, 2.0, 0.05);
}

TEST(DemuxMkvTimeline, LinkedAndMultiEditionFilesMatchLibavformatOnTheirOwn)
{
    ASSERT_TRUE(files().ok);
    files().sh("mkvmerge -q -o " + files().dir + "/split.mkv --split 1s --link " + files().dir + "/m.src");
    for (const char *name : {"main.mkv", "split-001.mkv", "split-002.mkv"}) {
        std::string path = files().dir + "/" + name;
        MkvEnv ours, lavf;
        ours.params.disable_timeline = true;
        ASSERT_NE(ours.open_path(path, "mkv"), nullptr) << name;
        ASSERT_NE(lavf.open_path(path, "lavf"), nullptr) << name;
        EXPECT_STREQ(ours.d->desc->name, "mkv") << name;
        MkvPackets got = ours.read_all();
        EXPECT_GT(count_packets(got), 20u) << name;
        expect_same_packets(got, lavf.read_all(), name);
    }
    MkvEnv env;
    env.params.disable_timeline = true;
    ASSERT_NE(env.open_path(files().dir + "/main.mkv", "mkv"), nullptr);
    EXPECT_EQ(env.d->num_editions, 2);
    EXPECT_EQ(env.d->num_ordered_chapters, 4);
}

TEST(DemuxMkvTimeline, CandidateFilesAreCheckedBestNameFirstOrFromTheGivenList)
{
    ASSERT_TRUE(files().ok);
    TempDir other("qov-mkv-oc-scan");
    std::string d = other.path, src = files().dir;
    // The same referenced segment twice: a name sharing the 10-character stem
    // (score 2, the bigger file) is checked before one sharing nothing.
    files().sh("cp " + src + "/main.mkv " + d + "/abcdefghij1.mkv && cp " + src + "/linked.mkv " + d +
               "/abcdefghij2.mkv && mkvmerge -q -o " + d + "/zz.mkv --segment-uid 0xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb " +
               src + "/b.src --split parts:00:00:00-00:00:01");
    {
        MkvEnv env;
        ASSERT_NE(env.open_path(d + "/abcdefghij1.mkv", nullptr), nullptr);
        EXPECT_TRUE(env.logged("Match for source 1: " + d + "/abcdefghij2.mkv\n")) << env.log_text();
    }
    // With a list of files, only the list is searched.
    std::ofstream(d + "/list.m3u") << src + "/linked.mkv\n";
    MkvEnv env;
    env.set("ordered-chapters-files", (d + "/list.m3u").c_str());
    ASSERT_NE(env.open_path(d + "/abcdefghij1.mkv", nullptr), nullptr);
    std::string log = env.log_text();
    EXPECT_NE(log.find("Loading references from '" + d + "/list.m3u'.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Match for source 1: " + src + "/linked.mkv\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Will scan other files"), std::string::npos) << log;
}
