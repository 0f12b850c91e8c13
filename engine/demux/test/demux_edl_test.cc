// The edit-list parser as a table: values (length-prefixed, positional,
// named), the parameter limit, every header line and every message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tags.h"
#include "demux/demux_edl.h"
#include "demux/stheader.h"
#include "test/support/log_capture.h"

namespace {

using qov_test::LogCapture;

struct Seg {
    std::string file;
    double offset;
    bool offset_given;
    double length;
    std::string title;
    bool chapter_times = false;
    bool layout = false;
};

std::vector<Seg> segments(edl_part_group *g)
{
    std::vector<Seg> res;
    for (int n = 0; n < g->num_parts; n++) {
        edl_segment *s = &g->parts[n];
        res.push_back({s->file, s->offset, s->offset_given, s->length, s->title ? s->title : "", s->chapter_times,
                       s->layout});
    }
    return res;
}

bool operator==(const Seg &a, const Seg &b)
{
    return a.file == b.file && a.offset == b.offset && a.offset_given == b.offset_given && a.length == b.length &&
           a.title == b.title && a.chapter_times == b.chapter_times && a.layout == b.layout;
}

std::ostream &operator<<(std::ostream &os, const Seg &s)
{
    return os << "{" << s.file << ", " << s.offset << ", " << s.offset_given << ", " << s.length << ", " << s.title
              << ", " << s.chapter_times << ", " << s.layout << "}";
}

struct ParseCase {
    const char *text;
    std::vector<Seg> segs;         // of the first group; empty when the parse fails
    std::vector<std::string> log;  // everything logged at warn and error levels
};

TEST(EdlParser, SegmentValuesAndMessages)
{
    std::string too_many = "f.mkv,1,2";
    for (int n = 0; n < 18; n++)
        too_many += ",u=" + std::to_string(n);
    std::vector<std::string> too_many_log = {"error [global] Too many parameters, ignoring 'u'.\n"};
    for (int n = 0; n < 17; n++)
        too_many_log.push_back("warn [global] Unknown or duplicate parameter: 'u'\n");

    const std::string failed = "error [global] EDL parsing failed.\n";
    const ParseCase cases[] = {
        {"f.mkv\n", {{"f.mkv", 0, false, -1, ""}}, {}},
        {"f.mkv,3,4\n", {{"f.mkv", 3, true, 4, ""}}, {}},
        // The implied name follows the position, named parameters included.
        {"f.mkv,start=3,4\n", {{"f.mkv", 3, true, 4, ""}}, {}},
        {"length=4,file=f.mkv;g.mkv\n", {{"f.mkv", 0, false, 4, ""}, {"g.mkv", 0, false, -1, ""}}, {}},
        // Length-prefixed values take their bytes whole.
        {"%5%a,;\nb,1,2\n", {{"a,;\nb", 1, true, 2, ""}}, {}},
        {"%0x3%abc,title=%2%t,\n", {{"abc", 0, false, -1, "t,"}}, {}},
        {"f.mkv,timestamps=chapters,layout=this\n", {{"f.mkv", 0, false, -1, "", true, true}}, {}},
        {"# comment\n\n;f.mkv,0x10,1e1 # not a comment\n", {}, {"error [global] Invalid time string: '1e1 # not a comment'\n", failed}},
        {too_many.c_str(), {{"f.mkv", 1, true, 2, ""}}, too_many_log},
        {"f.mkv,timestamps=frames,layout=,foo=1\n",
         {{"f.mkv", 0, false, -1, ""}},
         {"warn [global] Unknown timestamp type: 'frames'\n", "warn [global] Unknown layout param: ''\n",
          "warn [global] Unknown or duplicate parameter: 'foo'\n"}},
        {"f.mkv,timestamps=\n", {{"f.mkv", 0, false, -1, ""}}, {"warn [global] Unknown timestamp type: ''\n"}},
        {"f.mkv,start=1,start=2\n", {{"f.mkv", 1, true, -1, ""}}, {"warn [global] Unknown or duplicate parameter: 'start'\n"}},
        // Failures.
        {"%5%abc\n", {}, {failed}},
        {"%-1%x\n", {}, {failed}},
        {"%5\n", {}, {failed}},
        {"%5x%abcde\n", {}, {failed}},
        {"file=,1,2\n", {}, {"error [global] Missing filename in segment.'\n", failed}},
        {",1\n", {}, {"error [global] Missing filename in segment.'\n", failed}},
        {"f.mkv,abc\n", {}, {"error [global] Invalid time string: 'abc'\n", failed}},
        {"f.mkv,1,inf\n", {}, {"error [global] Invalid time string: 'inf'\n", failed}},
        {"", {}, {"error [global] EDL specifies no segments.'\n", failed}},
        {"# only a comment", {}, {"error [global] EDL specifies no segments.'\n", failed}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture cap(QV_MSGL_WARN);
        edl_document *doc = parse_edl(bstr0(c.text), cap.log);
        if (c.segs.empty()) {
            EXPECT_EQ(doc, nullptr);
        } else {
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(segments(doc->pars[0]), c.segs);
        }
        EXPECT_EQ(cap.lines(), c.log);
        edl_document_free(doc);
    }
}

TEST(EdlParser, HeaderLines)
{
    LogCapture cap(QV_MSGL_WARN);
    const char *text = "!new_stream\n"
                       "!qrb_repeat\n!no_clip\n!no_chapters\n"
                       "!track_meta,lang=en,title=Main,byterate=100,flags=default+forced\n"
                       "!track_meta,index=0x2,flags=+bogus\n"
                       "!global_tags,artist=A,album=%3%B,C\n"
                       "a.mkv\n"
                       "!new_stream\n"
                       "!mp4_dash,init=init.mp4\n"
                       "!delay_open,media_type=video,codec=h264,w=640,h=480,fps=30\n"
                       "!delay_open,media_type=audio,samplerate=48000\n"
                       "b.mkv\n";
    edl_document *doc = parse_edl(bstr0(text), cap.log);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{"warn [global] Unknown flag: ''\n",
                                                     "warn [global] Unknown flag: 'bogus'\n"}));
    // The first new_stream came before any segment: still two groups.
    ASSERT_EQ(doc->num_pars, 2);
    edl_part_group *g0 = doc->pars[0], *g1 = doc->pars[1];
    EXPECT_TRUE(g0->repeat && g0->no_clip && g0->no_chapters);
    EXPECT_FALSE(g0->dash || g0->delay_open || g1->repeat || g1->no_clip);
    ASSERT_EQ(g0->num_meta, 2);
    EXPECT_EQ(g0->meta[0]->index, -1);
    EXPECT_STREQ(g0->meta[0]->lang, "en");
    EXPECT_STREQ(g0->meta[0]->title, "Main");
    EXPECT_EQ(g0->meta[0]->hls_bitrate, 800);
    EXPECT_TRUE(g0->meta[0]->is_default && g0->meta[0]->is_forced);
    EXPECT_EQ(g0->meta[1]->index, 2);
    EXPECT_EQ(g0->meta[1]->lang, nullptr);
    EXPECT_FALSE(g0->meta[1]->is_default || g0->meta[1]->is_forced);
    EXPECT_STREQ(qv_tags_get_str(doc->tags, "artist"), "A");
    EXPECT_STREQ(qv_tags_get_str(doc->tags, "album"), "B,C");

    EXPECT_TRUE(g1->dash && g1->delay_open);
    EXPECT_STREQ(g1->init_url, "init.mp4");
    ASSERT_EQ(g1->num_meta, 2);
    EXPECT_EQ(g1->meta[0]->type, SH_VIDEO);
    EXPECT_EQ(g1->meta[0]->index, 0);
    EXPECT_STREQ(g1->meta[0]->codec->codec, "h264");
    EXPECT_EQ(g1->meta[0]->codec->disp_w, 640);
    EXPECT_EQ(g1->meta[0]->codec->disp_h, 480);
    EXPECT_EQ(g1->meta[0]->codec->fps, 30);
    EXPECT_EQ(g1->meta[1]->type, SH_AUDIO);
    EXPECT_EQ(g1->meta[1]->index, 1);
    EXPECT_STREQ(g1->meta[1]->codec->codec, "null");
    EXPECT_EQ(g1->meta[1]->codec->samplerate, 48000);
    edl_document_free(doc);
}

TEST(EdlParser, HeaderFailures)
{
    const std::string failed = "error [global] EDL parsing failed.\n";
    const std::pair<const char *, std::vector<std::string>> cases[] = {
        {"!repeat\nf.mkv\n", {"error [global] Unknown header: 'repeat'\n", failed}},
        {"!\nf.mkv\n", {"error [global] Unknown header: ''\n", failed}},
        {"!type=\nf.mkv\n", {"error [global] Unknown header: ''\n", failed}},
        {"!delay_open,media_type=data\nf.mkv\n", {"error [global] Invalid or missing !delay_open media type.\n", failed}},
        {"!delay_open\nf.mkv\n", {"error [global] Invalid or missing !delay_open media type.\n", failed}},
        {"!track_meta,index=two\nf.mkv\n", {"error [global] Invalid integer: 'two'\n", failed}},
        {"!track_meta,index=4294967296\nf.mkv\n", {"error [global] Invalid integer: '4294967296'\n", failed}},
        {"!qrb_repeat\n", {"error [global] EDL specifies no segments.'\n", failed}},
        {"f.mkv\n!new_stream\n", {"error [global] EDL specifies no segments.'\n", failed}},
    };
    for (const auto &[text, log] : cases) {
        SCOPED_TRACE(text);
        LogCapture cap(QV_MSGL_WARN);
        EXPECT_EQ(parse_edl(bstr0(text), cap.log), nullptr);
        EXPECT_EQ(cap.lines(), log);
    }
}

// A repeat list with two segments parses: the timeline demuxer refuses it.
TEST(EdlParser, RepeatWithTwoSegmentsParses)
{
    LogCapture cap(QV_MSGL_WARN);
    edl_document *doc = parse_edl(bstr0("!qrb_repeat\na.mkv,0,2\nb.mkv\n"), cap.log);
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->pars[0]->repeat);
    EXPECT_EQ(doc->pars[0]->num_parts, 2);
    edl_document_free(doc);
}

}  // namespace
