// CUE sheets: the parser and its probe as tables, sheets over real WAV and
// FLAC files played as timelines, the file-lookup fallbacks, and sheets
// embedded in a file's tags.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/tags.h"
#include "demux/cue.h"
#include "demux/test/timeline_media.h"
#include "qrb_test/ffmpeg.h"
#include "ta/ta.h"

using qov_test::TimelineEnv;
using qov_test::timeline_media;

namespace {

TEST(CueParser, Probe)
{
    const std::pair<const char *, bool> cases[] = {
        {"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n", true},
        // The line that holds the end of the text is not judged.
        {"FILE \"a.wav\" WAVE\n", false},
        {"FILE \"a.wav\" WAVE", false},
        {"\xEF\xBB\xBF  REM x\n\nTITLE t\ngarbage", true},
        {"REMARK x\nTRACK 01 AUDIO\n", false},
        {"\n\n\n", false},
        {"hello world\nTRACK 01 AUDIO\n", false},
    };
    for (const auto &[text, want] : cases)
        EXPECT_EQ(qv_probe_cue(bstr0(text)), want) << text;
}

struct Track {
    double pregap, start;
    std::string file, title, performer;
    bool operator==(const Track &o) const
    {
        return pregap == o.pregap && start == o.start && file == o.file && title == o.title &&
               performer == o.performer;
    }
};

std::ostream &operator<<(std::ostream &os, const Track &t)
{
    return os << "{" << t.pregap << ", " << t.start << ", " << t.file << ", " << t.title << ", " << t.performer << "}";
}

std::string tag(qv_tags *tags, const char *key)
{
    char *v = qv_tags_get_str(tags, key);
    return v ? v : "";
}

TEST(CueParser, Sheets)
{
    struct Case {
        const char *text;
        bool ok;
        std::vector<Track> tracks;
    };
    const Case cases[] = {
        {"TITLE \"Album\"\nPERFORMER Band\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
         "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PERFORMER \"Other\"\n    INDEX 00 03:00:00\n"
         "    INDEX 01 03:02:15\r\n",
         true,
         {{0, 0, "a.wav", "One", ""}, {180, 182.2, "a.wav", "", "Other"}}},
        // A data track's INDEX lines belong to the audio track before it;
        // the FILE in force at INDEX 01 counts.
        {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nFILE \"b.wav\" WAVE\nTRACK 02 MODE1/2352\nINDEX 01 00:01:00\n", true,
         {{0, 1, "b.wav", "", ""}}},
        // Without the second colon the time is 0; more than two digits of
        // seconds or a sign make it 0 as well.
        {"FILE \"a.wav\" WAVE\nTRACK 1 AUDIO\nINDEX 01 01:02\nTRACK 2 AUDIO\nINDEX 01 01:002:00\n"
         "TRACK 3 AUDIO\nINDEX 01 -1:02:00\nTRACK 4 AUDIO\nINDEX 01 100:02:74\n",
         true,
         {{0, 0, "a.wav", "", ""}, {0, 0, "a.wav", "", ""}, {0, 0, "a.wav", "", ""},
          {0, 6002 + 74 * 0.013333333333333334, "a.wav", "", ""}}},
        // A name without quotes is no name.
        {"FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, {{0, 0, "", "", ""}}},
        {"REM GENRE x\nREM\nCATALOG 1\nFLAGS DCP\nISRC x\nSONGWRITER x\nPREGAP 00:02:00\nPOSTGAP 0\nMESSAGE m\nMCN 1\n"
         "CDTEXTFILE \"x\"\n",
         true,
         {}},
        {"REMARK x\n", false, {}},
        {"TRACK 01 AUDIO\nbogus line\n", false, {}},
        {"", true, {}},
        {"\xEF\xBB\xBF", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        cue_sheet *sheet = qv_parse_cue(bstr0(c.text));
        ASSERT_EQ(sheet != nullptr, c.ok);
        if (!sheet)
            continue;
        std::vector<Track> got;
        for (int n = 0; n < sheet->num_tracks; n++) {
            cue_sheet_track *t = &sheet->tracks[n];
            got.push_back({t->pregap_time, t->start, t->file ? t->file : "", tag(t->tags, "title"),
                           tag(t->tags, "performer")});
        }
        EXPECT_EQ(got, c.tracks);
        if (sheet->num_tracks == 2) {
            EXPECT_EQ(tag(sheet->tags, "title"), "Album");
            EXPECT_EQ(tag(sheet->tags, "performer"), "Band");
        }
        ta_free(sheet);
    }
}

TEST(CueParser, EmbeddedCheck)
{
    const std::pair<const char *, int> cases[] = {
        {"", -1},
        {"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 0},
        {"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n", 0},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n", 0},
        {"FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.wav\" WAVE\nTRACK 02 AUDIO\n"
         "INDEX 01 00:00:00\n",
         -1},
    };
    for (const auto &[text, want] : cases) {
        cue_sheet *sheet = qv_parse_cue(bstr0(text));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(qv_check_embedded_cue(sheet), want) << text;
        ta_free(sheet);
    }
}

std::string sheet_for(const char *file)
{
    return std::string("PERFORMER \"Band\"\nFILE \"") + file +
           "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:02:00\n";
}

// Parts and chapters of a sheet over a real file: the first track ends at
// the second's start, the last at the file's end.
void expect_two_tracks(TimelineEnv &env)
{
    ASSERT_NE(env.d, nullptr);
    ASSERT_STREQ(env.d->desc->name, "timeline");
    EXPECT_EQ(std::string(env.d->filetype).rfind("cue/", 0), 0u) << env.d->filetype;
    EXPECT_NEAR(env.d->duration, 6.0, 0.05);
    ASSERT_EQ(env.d->num_chapters, 2);
    EXPECT_EQ(env.d->chapters[0].pts, 0);
    EXPECT_EQ(env.d->chapters[1].pts, 2);
    EXPECT_EQ(tag(env.d->chapters[0].metadata, "title"), "First");
    EXPECT_EQ(tag(env.d->chapters[1].metadata, "title"), "Second");
    ASSERT_EQ(demux_get_num_stream(env.d), 1);
    auto got = env.read_until(10);
    ASSERT_FALSE(got[0].empty());
    bool second = false;
    for (const qov_test::TimelinePkt &p : got[0]) {
        second |= p.clip_start == 2;
        EXPECT_TRUE((p.clip_start == 0 && p.clip_end == 2) || (p.clip_start == 2 && std::fabs(p.clip_end - 6) < 0.05));
    }
    EXPECT_TRUE(second);
    EXPECT_LT(got[0].back().pts, 6.0);
}

TEST(CueSheets, WavAndFlacPairs)
{
    for (const char *audio : {"tone.wav", "tone.flac"}) {
        SCOPED_TRACE(audio);
        timeline_media().path(audio);
        // A name with folders of its own is looked up beside the sheet.
        std::string file = std::string("some/other/dir/") + audio;
        std::string cue = timeline_media().write(std::string(audio) + ".cue", sheet_for(file.c_str()));
        TimelineEnv env;
        env.open_url(cue);
        expect_two_tracks(env);
    }
}

TEST(CueSheets, FileLookupFallbacks)
{
    timeline_media().path("tone.wav");
    struct Case {
        const char *sheet_name;
        const char *file;
        bool opens;
        const char *message;
    };
    std::string dir = timeline_media().dir;
    const Case cases[] = {
        // A missing file: the sheet's own name with another extension.
        {"tone.cue", "missing.wav", true, "CUE: No useful audio filename in .cue file found, trying with '"},
        {"ton.cue", "", true, "CUE: Invalid audio filename in .cue file!\n"},
        {"nothing.cue", "missing.wav", false, "CUE: Could not open audio file!\n"},
        // A sheet never opens itself or another sheet as audio.
        {"self.cue", "self.cue", false, "CUE: Could not open audio file!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet_name);
        std::string cue = timeline_media().write(c.sheet_name, sheet_for(c.file));
        TimelineEnv env;
        env.open_url(cue, false);
        EXPECT_TRUE(env.logged(c.message));
        ASSERT_NE(env.d, nullptr);
        EXPECT_STREQ(env.d->desc->name, c.opens ? "timeline" : "cue");
        EXPECT_EQ(demux_get_num_stream(env.d), c.opens ? 1 : 0);
    }
    // Tracks without a file are dropped; with none left there is nothing.
    std::string cue = timeline_media().write("nofile.cue", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    TimelineEnv env;
    env.open_url(cue, false);
    EXPECT_TRUE(env.logged("No file specified for track entry 1. It will be removed\n"));
    EXPECT_TRUE(env.logged("CUE: no tracks found!\n"));
}

TEST(CueSheets, EmbeddedSheetGivesChapters)
{
    std::string dir = timeline_media().dir;
    std::string one = "FILE \"x.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"Intro\"\nINDEX 01 00:00:00\n"
                      "TRACK 02 AUDIO\nTITLE \"Main\"\nINDEX 01 00:03:00\n";
    std::string two = one + "FILE \"y.flac\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n";
    struct Case {
        const char *name;
        std::string sheet;
        int chapters;
    };
    for (const Case &c : {Case{"embedded.flac", one, 2}, Case{"embedded2.flac", two, 0}}) {
        SCOPED_TRACE(c.name);
        std::string file = dir + "/" + c.name;
        std::string sheet_file = timeline_media().write(std::string(c.name) + ".txt", c.sheet);
        qrb_test::ffmpeg_line("-f lavfi -i sine=duration=6:sample_rate=8000 -c:a flac -metadata CUESHEET=\"$(cat '" +
                              sheet_file + "')\" " + file);
        TimelineEnv env;
        ASSERT_NE(env.open_url(file, false), nullptr);
        ASSERT_EQ(env.d->num_chapters, c.chapters);
        if (c.chapters) {
            EXPECT_EQ(env.d->chapters[1].pts, 3);
            EXPECT_EQ(tag(env.d->chapters[0].metadata, "title"), "Intro");
            EXPECT_EQ(tag(env.d->chapters[1].metadata, "title"), "Main");
        } else {
            EXPECT_TRUE(env.logged("Embedded cue sheet references zero or multiple files. Ignoring it.\n"));
        }
    }
}

}  // namespace
