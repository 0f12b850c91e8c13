// What happens around the start of each file: resume files written by the
// quit and write commands and applied (then removed) at the next start,
// automatic profiles, subtitles found next to the media, a chapters file,
// the watch history and "stream-dump".
#include <gtest/gtest.h>
#include <dirent.h>
#include <math.h>

#include <string>
#include <vector>

#include "demux/demux.h"
#include "misc/json.h"
#include "misc/node.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "ta/ta.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

using Opts = std::vector<std::pair<std::string, std::string>>;

// A player with the null outputs, the given options and verbose log
// messages; it collects the log text while waiting for events.
struct FilePlayer : Player {
    std::string log;
    explicit FilePlayer(const Opts &opts) : Player(false)
    {
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        for (auto &o : opts)
            qov_set_option_string(h, o.first.c_str(), o.second.c_str());
        qov_initialize(h);
        qov_request_log_messages(h, "v");
    }
    // Waits (up to 20 s) for the event; false on a timeout.
    bool until(qov_event_id id)
    {
        for (;;) {
            qov_event *ev = qov_wait_event(h, 20);
            if (ev->event_id == QOV_EVENT_NONE)
                return false;
            if (ev->event_id == QOV_EVENT_LOG_MESSAGE)
                log += ((qov_event_log_message *)ev->data)->text;
            if (ev->event_id == id)
                return true;
        }
    }
    // Log messages arrive apart from the events: waits (up to 10 s) until the
    // log has the text.
    bool logged(const char *text)
    {
        while (log.find(text) == std::string::npos) {
            qov_event *ev = qov_wait_event(h, 10);
            if (ev->event_id == QOV_EVENT_NONE)
                return false;
            if (ev->event_id == QOV_EVENT_LOG_MESSAGE)
                log += ((qov_event_log_message *)ev->data)->text;
        }
        return true;
    }
    int run(std::vector<const char *> args)
    {
        args.push_back(nullptr);
        return qov_command(h, args.data());
    }
};

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> res;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                res.push_back(e->d_name);
        closedir(d);
    }
    return res;
}

std::string long_clip(const std::string &dir, const std::string &name = "long.mp4")
{
    return clip(dir, name,
                "-f lavfi -i testsrc2=size=96x64:rate=25:duration=20 -f lavfi -i sine=frequency=440:duration=20 "
                "-c:v libx264 -g 25 -c:a aac -shortest");
}

TEST(PlayFileStart, QuitWatchLaterSavesThePositionAndTheNextStartResumesThere)
{
    qov_test::TempDir dir;
    std::string f = long_clip(dir.path), later = dir.path + "/later";
    Opts opts = {{"watch-later-dir", later}, {"pause", "yes"}};
    {
        FilePlayer p(opts);
        ASSERT_EQ(p.run({"loadfile", f.c_str()}), 0);
        ASSERT_TRUE(p.until(QOV_EVENT_PLAYBACK_RESTART));
        ASSERT_EQ(p.run({"seek", "7", "absolute", "exact"}), 0);
        ASSERT_TRUE(p.until(QOV_EVENT_PLAYBACK_RESTART));
        ASSERT_EQ(p.run({"quit-watch-later"}), 0);
        ASSERT_TRUE(p.until(QOV_EVENT_SHUTDOWN));
        EXPECT_TRUE(p.logged("Saving state."));
    }
    // The file itself and a redirect for each parent directory.
    std::vector<std::string> saved = files_in(later);
    ASSERT_GE(saved.size(), 2u);
    bool has_start = false;
    for (const std::string &name : saved) {
        EXPECT_EQ(name.size(), 32u);
        std::string text = qrb_test::read_file(later + "/" + name);
        if (text.rfind("start=", 0) == 0) {
            has_start = true;
            EXPECT_NEAR(atof(text.c_str() + 6), 7, 0.05) << text;
        }
    }
    EXPECT_TRUE(has_start);

    FilePlayer again(opts);
    ASSERT_EQ(again.run({"loadfile", f.c_str()}), 0);
    ASSERT_TRUE(again.until(QOV_EVENT_PLAYBACK_RESTART));
    EXPECT_TRUE(again.logged("Resuming playback."));
    EXPECT_TRUE(again.logged("playback restart complete @ 7.0")) << again.log;
    // Applied once: the file's own resume file is gone, the redirects stay.
    for (const std::string &name : files_in(later))
        EXPECT_EQ(qrb_test::read_file(later + "/" + name).rfind("start=", 0), std::string::npos);
}

TEST(PlayFileStart, WriteWatchLaterConfigWritesWithoutQuitting)
{
    qov_test::TempDir dir;
    std::string f = long_clip(dir.path), later = dir.path + "/later";
    FilePlayer p({{"watch-later-dir", later}, {"pause", "yes"}});
    ASSERT_EQ(p.run({"write-watch-later-config"}), 0); // nothing plays: nothing written
    EXPECT_TRUE(files_in(later).empty());
    ASSERT_EQ(p.run({"loadfile", f.c_str()}), 0);
    ASSERT_TRUE(p.until(QOV_EVENT_PLAYBACK_RESTART));
    ASSERT_EQ(p.run({"write-watch-later-config"}), 0);
    EXPECT_GE(files_in(later).size(), 2u);
    EXPECT_EQ(p.run({"stop"}), 0);
    EXPECT_TRUE(p.until(QOV_EVENT_END_FILE));
}

TEST(PlayFileStart, ExtensionProfileAppliesForTheFileOnly)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path);
    std::string conf = dir.path + "/profiles.conf";
    write_file(conf, "[extension.mp4]\nvolume=37\n");
    FilePlayer p(Opts{{"volume", "80"}});
    ASSERT_EQ(p.run({"load-config-file", conf.c_str()}), 0);
    ASSERT_EQ(p.run({"loadfile", f.c_str()}), 0);
    ASSERT_TRUE(p.until(QOV_EVENT_FILE_LOADED));
    EXPECT_TRUE(p.logged("Auto-loading profile 'extension.mp4'"));
    double volume = 0;
    ASSERT_EQ(qov_get_property(p.h, "volume", QOV_FORMAT_DOUBLE, &volume), 0);
    EXPECT_EQ(volume, 37);
    ASSERT_TRUE(p.until(QOV_EVENT_END_FILE));
    ASSERT_EQ(qov_get_property(p.h, "volume", QOV_FORMAT_DOUBLE, &volume), 0);
    EXPECT_EQ(volume, 80);
}

TEST(PlayFileStart, SubtitleNextToTheMediaIsLoadedWithItsLanguage)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "movie.mkv",
                         "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -c:v libx264");
    write_file(dir.path + "/movie.en.srt", "1\n00:00:00,000 --> 00:00:00,500\nhi\n\n");
    write_file(dir.path + "/other.srt", "1\n00:00:00,000 --> 00:00:00,500\nno\n\n");
    struct Case {
        const char *sub_auto;
        bool loaded;
    } cases[] = {{"exact", true}, {"no", false}};
    for (const Case &c : cases) {
        FilePlayer p(Opts{{"sub-auto", c.sub_auto}});
        ASSERT_EQ(p.run({"loadfile", f.c_str()}), 0);
        ASSERT_TRUE(p.until(QOV_EVENT_FILE_LOADED));
        // The track list is printed before the file counts as loaded; the
        // external track's title is its name after the media's.
        bool found = p.logged("Starting playback") && p.log.find("--slang=en  'en.srt' (subrip) [external]") !=
                                                          std::string::npos;
        EXPECT_EQ(found, c.loaded) << c.sub_auto << "\n" << p.log;
        EXPECT_EQ(p.log.find("other.srt"), std::string::npos) << c.sub_auto;
    }
}

TEST(PlayFileStart, ChaptersFileReplacesTheFilesChapters)
{
    qov_test::TempDir dir;
    std::string f = long_clip(dir.path);
    std::string meta = dir.path + "/chapters.txt";
    write_file(meta, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=5000\ntitle=a\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=12000\ntitle=b\n"
                     "[CHAPTER]\nTIMEBASE=1/1000\nSTART=12000\nEND=20000\ntitle=c\n");
    std::string chapters = dir.path + "/chapters.mkv";
    ASSERT_EQ(qrb_test::ffmpeg_line("-i '" + f + "' -i '" + meta + "' -map_metadata 1 -map_chapters 1 -c copy '" +
                                    chapters + "'")
                  .status,
              0);
    struct Case {
        std::string chapters_file;
        int count;
    } cases[] = {{"", 0}, {chapters, 3}, {dir.path + "/missing.mkv", 0}};
    for (const Case &c : cases) {
        FilePlayer p({{"chapters-file", c.chapters_file}, {"pause", "yes"}});
        ASSERT_EQ(p.run({"loadfile", f.c_str()}), 0);
        ASSERT_TRUE(p.until(QOV_EVENT_FILE_LOADED));
        QVContext *qvctx = p.h->clients->qvctx;
        qv_core_lock(qvctx);
        int n = qvctx->num_chapters;
        double second = n > 1 ? qvctx->chapters[1].pts : -1;
        qv_core_unlock(qvctx);
        EXPECT_EQ(n, c.count) << c.chapters_file;
        if (c.count) {
            // Less the chapters file's start time (rebase-start-time).
            EXPECT_NEAR(second, 5, 0.05);
        }
    }
}

TEST(PlayFileStart, WatchHistoryGetsAJsonLinePerFile)
{
    qov_test::TempDir dir;
    std::string a = av_mp4(dir.path, "a.mp4");
    std::string b = clip(dir.path, "b.mp4",
                         "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -c:v libx264 -metadata title=Bee");
    // A playlist entry's own title counts as the media title.
    std::string list = dir.path + "/list.m3u";
    write_file(list, "#EXTM3U\n#EXTINF:2,Sea\n" + a + "\n");
    std::string history = dir.path + "/deep/er/history.jsonl";
    FilePlayer p({{"save-watch-history", "yes"}, {"watch-history-path", history}});
    ASSERT_EQ(p.run({"loadfile", a.c_str()}), 0);
    ASSERT_EQ(p.run({"loadfile", b.c_str(), "append"}), 0);
    ASSERT_EQ(p.run({"loadfile", list.c_str(), "append"}), 0);
    // The playlist file itself ends as a redirect to its entry.
    for (int n = 0; n < 4; n++)
        ASSERT_TRUE(p.until(QOV_EVENT_END_FILE));
    std::string text = qrb_test::read_file(history);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u) << text;
    const char *want_path[] = {a.c_str(), b.c_str(), a.c_str()};
    const char *want_title[] = {nullptr, "Bee", "Sea"};
    for (int n = 0; n < 3; n++) {
        void *tmp = ta_new_context(nullptr);
        qov_node node = {};
        char *src = ta_xstrdup(tmp, lines[n].c_str());
        ASSERT_GE(json_parse(tmp, &node, &src, 3), 0) << lines[n];
        qov_node *path = node_map_get(&node, "path"), *title = node_map_get(&node, "title"),
                 *time = node_map_get(&node, "time");
        ASSERT_TRUE(path && path->format == QOV_FORMAT_STRING) << lines[n];
        EXPECT_STREQ(path->u.string, want_path[n]);
        ASSERT_TRUE(time && time->format == QOV_FORMAT_INT64);
        EXPECT_GT(time->u.int64, 1600000000);
        if (want_title[n])
            ASSERT_TRUE(title && title->format == QOV_FORMAT_STRING && !strcmp(title->u.string, want_title[n]));
        else
            EXPECT_EQ(title, nullptr);
        ta_free(tmp);
    }
}

TEST(PlayFileStart, StreamDumpCopiesTheFileInsteadOfPlayingIt)
{
    qov_test::TempDir dir;
    std::string f = av_mp4(dir.path), out = dir.path + "/dump.bin";
    FilePlayer p({{"stream-dump", out}});
    ASSERT_EQ(p.run({"loadfile", f.c_str()}), 0);
    ASSERT_TRUE(p.until(QOV_EVENT_END_FILE));
    EXPECT_EQ(p.log.find("Starting playback"), std::string::npos);
    std::string want = qrb_test::read_file(f);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(qrb_test::read_file(out) == want);

    FilePlayer bad({{"stream-dump", dir.path + "/no/such/dir/dump.bin"}});
    ASSERT_EQ(bad.run({"loadfile", f.c_str()}), 0);
    ASSERT_TRUE(bad.until(QOV_EVENT_END_FILE));
    EXPECT_TRUE(bad.logged("Error opening dump file:"));
}

} // namespace

namespace {

TEST(PlayFileStart, FileTagsArePrintedAsDisplayTagsSelects)
{
    qov_test::TempDir dir;
    std::string f = clip(dir.path, "t.mkv",
                         "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -c:v libx264 -metadata title=Tagged "
                         "-metadata artist=Someone -metadata encoded_by=nobody");
    struct Case {
        const char *display_tags;
        const char *printed; // nullptr: no tag block
    } cases[] = {
        {nullptr, "File tags:\n Artist: Someone\n Title: Tagged\n"},
        {"Title", "File tags:\n Title: Tagged\n"},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--no-config", "--vo=null", "--ao=null", f};
        if (c.display_tags)
            args.push_back(std::string("--display-tags=") + c.display_tags);
        qov_test::ProcessResult r = qov(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string all = r.out + r.err;
        if (c.printed)
            EXPECT_NE(all.find(c.printed), std::string::npos) << all;
        else
            EXPECT_EQ(all.find("File tags:"), std::string::npos) << all;
        EXPECT_EQ(all.find("nobody"), std::string::npos);
    }
}

} // namespace
