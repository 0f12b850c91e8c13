// Playlist files, directories, "qov" and "null" URLs opened through the
// demuxer front end: the formats and their detection, UTF-16 text, the
// directory scan (natural order, sub-directories, symbolic-link loops, the
// depth and path limits) and playlists made around an opened file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "demux/demux_playlist.h"
#include "demux/test/demux_env.h"
#include "misc/path_utils.h"
#include "player/playlist.h"
#include "test/support/temp_dir.h"

using qov_test::DemuxEnv;

namespace {

struct PlaylistEnv : DemuxEnv {
    qov_test::TempDir tmp{"qov-playlist"};

    std::string write(const std::string &name, const std::string &text)
    {
        std::string file = tmp.path + "/" + name;
        std::string dir = file.substr(0, file.rfind('/'));
        qv_mkdirp(dir.c_str());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    demuxer *open_url(const std::string &url, bool autocreate = false, const char *force = nullptr)
    {
        close();
        demux_open_params params = {};
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        params.may_autocreate_playlist = autocreate;
        params.force_format = (char *)force;
        d = demux_open_url(url.c_str(), &params, nullptr, global);
        return d;
    }
    // The entries, with the scratch folder's path shortened to "@".
    std::vector<std::string> entries()
    {
        std::vector<std::string> res;
        if (!d || !d->playlist)
            return res;
        for (int n = 0; n < d->playlist->num_entries; n++) {
            std::string name = d->playlist->entries[n]->filename;
            if (name.rfind(tmp.path, 0) == 0)
                name = "@" + name.substr(tmp.path.size());
            if (d->playlist->entries[n]->title)
                name += " [" + std::string(d->playlist->entries[n]->title) + "]";
            res.push_back(name);
        }
        return res;
    }
};

struct FileCase {
    const char *name;
    std::string text;
    const char *filetype; // null: not a playlist
    std::vector<std::string> entries;
};

std::string utf16le(const std::u16string &s)
{
    std::string res = "\xff\xfe";
    for (char16_t c : s) {
        res += (char)(c & 0xff);
        res += (char)(c >> 8);
    }
    return res;
}

TEST(PlaylistFormats, FilesAsATable)
{
    const FileCase cases[] = {
        {"a.m3u", "#EXTM3U\n#EXTINF:1,One\n#EXTINF:2,Two\nx.mkv\n\n# note\nhttp://h/y.mkv\n", "m3u",
         {"@/x.mkv [Two]", "http://h/y.mkv"}},
        {"live.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\nseg0.ts\n", "hls", {"@/seg0.ts"}},
        // An empty value names no file and is left out.
        {"b.pls", "\n[playlist]\nFile2=\"two.mp3\"\nFile1=one.mp3\nFile3=\"half.mp3\nFile4=\nNumberOfEntries=3\n", "pls",
         {"@/two.mp3", "@/one.mp3", "@/\"half.mp3"}},
        {"c.asx", "[Reference]\nRef1=http://h/a.wmv\nref2=b.wmv\nOther=c\n", "ini", {"http://h/a.wmv", "@/b.wmv"}},
        {"d.url", "[InternetShortcut]\nURL=https://h/v.mp4\n", "url", {"https://h/v.mp4"}},
        {"e.m3u", utf16le(u"#EXTM3U\r\n#EXTINF:0,\u0416\u0443\u043a\r\n\u0444\u0430\u0439\u043b.mkv\r\n\U0001F3B5.mp3\r\n"),
         "m3u", {"@/\u0444\u0430\u0439\u043b.mkv [\u0416\u0443\u043a]", "@/\U0001F3B5.mp3"}},
        // Plain text only when the playlist demuxer is asked for.
        {"f.txt", "one.mkv\ntwo.mkv\n", nullptr, {}},
        // An unpaired UTF-16 surrogate cannot be read.
        {"g.m3u", utf16le(u"#EXTM3U\nx\xd800y\n"), nullptr, {}},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        PlaylistEnv env;
        std::string file = env.write(c.name, c.text);
        env.open_url(file);
        bool is_playlist = env.d && env.d->playlist && !strcmp(env.d->desc->name, "playlist");
        ASSERT_EQ(is_playlist, c.filetype != nullptr);
        if (!is_playlist)
            continue;
        EXPECT_STREQ(env.d->filetype, c.filetype);
        EXPECT_EQ(env.entries(), c.entries);
        EXPECT_TRUE(env.d->all_data_read);
    }
}

TEST(PlaylistFormats, PlainTextWhenAskedFor)
{
    PlaylistEnv env;
    std::string file = env.write("f.txt", "one.mkv\n\n  two.mkv \n");
    ASSERT_NE(env.open_url(file, false, "playlist"), nullptr);
    EXPECT_STREQ(env.d->filetype, "txt");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"@/one.mkv", "@/two.mkv"}));
    EXPECT_TRUE(env.logged("Reading plaintext playlist.\n"));
}

// A headerless .m3u8 of text is taken at the unsafe level (the normal
// level refuses it), and only when it is all text.
TEST(PlaylistFormats, HeaderlessM3uNeedsTheUnsafeLevel)
{
    PlaylistEnv env;
    std::string text = env.write("h.m3u8", "one.ts\ntwo.ts\n");
    env.open_url(text);
    ASSERT_NE(env.d, nullptr);
    EXPECT_STREQ(env.d->desc->name, "playlist");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"@/one.ts", "@/two.ts"}));
    EXPECT_TRUE(env.logged("Trying demuxers for level=unsafe.\n"));
    std::string binary = env.write("i.m3u8", std::string("one.ts\n\x01two\n"));
    env.open_url(binary);
    EXPECT_TRUE(!env.d || strcmp(env.d->desc->name, "playlist"));
}

TEST(PlaylistUrls, QovAndNull)
{
    PlaylistEnv env;
    ASSERT_NE(env.open_url("qov://%2Fmedia%2Fa%20b.mkv"), nullptr);
    EXPECT_STREQ(env.d->desc->name, "qov");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"/media/a b.mkv"}));
    ASSERT_NE(env.open_url("null://"), nullptr);
    EXPECT_STREQ(env.d->desc->name, "null");
    EXPECT_EQ(demux_get_num_stream(env.d), 0);
    EXPECT_TRUE(env.d->seekable);
}

struct DirTree : PlaylistEnv {
    DirTree()
    {
        for (const char *f : {"d/a10.mkv", "d/a9.mkv", "d/A1.mkv", "d/notes.txt", "d/song.flac", "d/.hidden.mkv",
                              "d/b/c.mkv", "d/b/deeper/e.mp4", "d/cover.jpg"})
            write(f, "x");
        EXPECT_EQ(symlink("..", (tmp.path + "/d/b/up").c_str()), 0);
        EXPECT_EQ(symlink(".", (tmp.path + "/d/self").c_str()), 0);
    }
};

// The entries of one directory of the tree (files only), under a prefix.
std::vector<std::string> tree_files(const std::string &prefix)
{
    std::vector<std::string> res;
    for (const char *f : {"A1.mkv", "a9.mkv", "a10.mkv", "cover.jpg", "song.flac"})
        res.push_back(prefix + f);
    return res;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> res;
    for (const std::vector<std::string> &p : parts)
        res.insert(res.end(), p.begin(), p.end());
    return res;
}

TEST(PlaylistDirectory, ModesAndFilters)
{
    struct Case {
        const char *mode;
        const char *filter;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        // Files in natural order, then directories.
        // The top directory's own entries are not checked for loops.
        {"lazy", nullptr, joined({tree_files("@/d/"), {"@/d/b", "@/d/self"}})},
        // Recursive: each directory in place. A link back to a directory
        // already being scanned is entered once (d/self and d/b/up both
        // lead to d, which is not its own ancestor) and skipped inside, so
        // the loops end there.
        {"recursive",
         nullptr,
         joined({tree_files("@/d/"), {"@/d/b/c.mkv", "@/d/b/deeper/e.mp4"}, tree_files("@/d/b/up/"),
                 tree_files("@/d/self/"), {"@/d/self/b/c.mkv", "@/d/self/b/deeper/e.mp4"}})},
        {"recursive", "audio", {"@/d/song.flac", "@/d/b/up/song.flac", "@/d/self/song.flac"}},
        {"ignore", "video", {"@/d/A1.mkv", "@/d/a9.mkv", "@/d/a10.mkv"}},
        {"lazy", "", {"@/d/A1.mkv", "@/d/a9.mkv", "@/d/a10.mkv", "@/d/cover.jpg", "@/d/notes.txt", "@/d/song.flac", "@/d/b",
                      "@/d/self"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + (c.filter ? c.filter : "default"));
        DirTree env;
        env.set("directory-mode", c.mode);
        if (c.filter)
            env.set("directory-filter-types", c.filter);
        ASSERT_NE(env.open_url(env.tmp.path + "/d"), nullptr);
        EXPECT_STREQ(env.d->desc->name, "directory");
        EXPECT_EQ(env.entries(), c.entries);
        if (!strcmp(c.mode, "recursive") && !c.filter) {
            for (const char *loop : {"/d/b/up/b", "/d/b/up/self", "/d/self/b/up", "/d/self/self"})
                EXPECT_TRUE(env.logged("Skip recursive entry: " + env.tmp.path + loop + "\n")) << loop;
            EXPECT_FALSE(env.logged("Skip recursive entry: " + env.tmp.path + "/d/self\n"));
        }
    }
}

// "auto" becomes "lazy" (or "recursive" with shuffle) for the rest of the
// player's life.
TEST(PlaylistDirectory, AutoModeIsResolvedOnce)
{
    for (bool shuffle : {false, true}) {
        DirTree env;
        if (shuffle)
            env.set("shuffle", "yes");
        ASSERT_NE(env.open_url(env.tmp.path + "/d"), nullptr);
        bool has_nested = false;
        for (const std::string &e : env.entries())
            has_nested |= e == "@/d/b/c.mkv";
        EXPECT_EQ(has_nested, shuffle);
        auto *opts = (demux_playlist_opts *)qv_get_config_group(nullptr, env.global, &demux_playlist_conf);
        EXPECT_EQ(opts->dir_mode, shuffle ? DIR_RECURSIVE : DIR_LAZY);
        ta_free(opts);
    }
}

// Directories nested deeper than the limit are not entered, and names
// whose path would pass the length limit are skipped whole, not cut.
TEST(PlaylistDirectory, DepthAndPathLimits)
{
    PlaylistEnv env;
    env.set("directory-mode", "recursive");
    std::string deep = "t";
    for (int n = 0; n < 22; n++)
        deep += "/" + std::to_string(n);
    env.write(deep + "/deep.mkv", "x");
    env.write("t/top.mkv", "x");
    ASSERT_NE(env.open_url(env.tmp.path + "/t"), nullptr);
    std::vector<std::string> got = env.entries();
    EXPECT_EQ(got.front(), "@/t/top.mkv");
    EXPECT_EQ(got.size(), 1u);
    EXPECT_TRUE(env.logged("directories nest deeper than 20 levels.\n"));

}

// The system refuses paths near the limit itself, so the join is checked
// on its own: a name that would make the path too long is refused whole.
TEST(PlaylistDirectory, OverlongPathsAreRefusedNotCut)
{
    std::string dir(8185, 'd');
    char *ok = playlist_dir_join(nullptr, dir.c_str(), "a.mkv");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(strlen(ok), 8191u);
    ta_free(ok);
    EXPECT_EQ(playlist_dir_join(nullptr, dir.c_str(), "ab.mkv"), nullptr);
    EXPECT_EQ(playlist_dir_join(nullptr, (dir + "/").c_str(), "ab.mkv"), nullptr);
}

TEST(PlaylistDirectory, AutocreatedAroundTheOpenedFile)
{
    struct Case {
        const char *mode;
        const char *file;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"same", "d/a9.mkv", {"@/d/A1.mkv", "@/d/a9.mkv", "@/d/a10.mkv", "@/d/b", "@/d/self"}},
        {"same", "d/song.flac", {"@/d/song.flac", "@/d/b", "@/d/self"}},
        // The opened file is listed even when no filter takes it.
        {"filter", "d/notes.txt", {"@/d/A1.mkv", "@/d/a9.mkv", "@/d/a10.mkv", "@/d/cover.jpg", "@/d/notes.txt",
                                   "@/d/song.flac", "@/d/b", "@/d/self"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        DirTree env;
        env.set("autocreate-playlist", c.mode);
        env.set("directory-mode", "lazy");
        ASSERT_NE(env.open_url(env.tmp.path + "/" + c.file, true), nullptr);
        EXPECT_STREQ(env.d->desc->name, "directory");
        EXPECT_EQ(env.entries(), c.entries);
        EXPECT_EQ(std::string(env.d->playlist->playlist_dir), env.tmp.path + "/d/");
    }
    // Without the opener's permission the file opens as itself.
    DirTree env;
    env.set("autocreate-playlist", "same");
    env.open_url(env.tmp.path + "/d/a9.mkv", false);
    EXPECT_TRUE(!env.d || strcmp(env.d->desc->name, "directory"));
}

}  // namespace
