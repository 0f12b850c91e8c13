// Whole-file reads and playlist files: what is refused, what is logged, and
// user paths in playlist names.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/playlist.h"
#include "stream/stream.h"
#include "support/fifo_writer.h"
#include "support/log_capture.h"
#include "support/strings.h"
#include "support/temp_dir.h"

namespace {

using qov_test::LogCapture;
using qov_test::TempDir;

TEST(StreamReadFile, ReadsFilesAndFifosAndRefusesFolders)
{
    TempDir dir;
    LogCapture cap(QV_MSGL_WARN);
    std::string file = dir.write("a.conf", std::string("abc\0def", 7));
    std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    bstr data = stream_read_file2(file.c_str(), nullptr, STREAM_ORIGIN_DIRECT, &cap.global, 1000);
    EXPECT_EQ(qov_test::S(data), std::string("abc\0def", 7));
    ASSERT_NE(data.start, nullptr);
    EXPECT_EQ(data.start[data.len], '\0');
    ta_free(data.start);

    // Too large: no data, no message. A missing file: the stream layer
    // says why.
    data = stream_read_file2(file.c_str(), nullptr, STREAM_ORIGIN_DIRECT, &cap.global, 6);
    EXPECT_EQ(data.start, nullptr);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{});
    std::string missing = dir.path + "/missing";
    data = stream_read_file2(missing.c_str(), nullptr, STREAM_ORIGIN_DIRECT, &cap.global, 1000);
    EXPECT_EQ(data.start, nullptr);
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{
                               "error [file] Cannot open file '" + missing + "': No such file or directory\n",
                               "error [stream] Failed to open " + missing + ".\n"}));

    // A folder is not a file.
    data = stream_read_file2(dir.path.c_str(), nullptr, STREAM_ORIGIN_DIRECT, &cap.global, 1000);
    EXPECT_EQ(data.start, nullptr);
    EXPECT_EQ(cap.lines(), std::vector<std::string>{"error [file] Failed to open " + dir.path + " (not a file).\n"});

    // A FIFO is read to its writer's end, by either reader (a shell's
    // process substitution names one).
    for (bool local_only : {false, true}) {
        qov_test::FifoWriter writer(fifo, "from a pipe\n");
        data = local_only ? stream_read_file(fifo.c_str(), nullptr, &cap.global, 1000)
                          : stream_read_file2(fifo.c_str(), nullptr, STREAM_ORIGIN_DIRECT, &cap.global, 1000);
        writer.join();
        EXPECT_EQ(qov_test::S(data), "from a pipe\n") << local_only;
        EXPECT_EQ(cap.lines(), std::vector<std::string>{}) << local_only;
        ta_free(data.start);
    }
}

TEST(PlaylistFile, EntriesUserPathsAndMessages)
{
    TempDir dir;
    LogCapture cap;
    dir.write("list.txt", "# comment\none.mkv\n\n  two.mkv  \r\nfile:///x/three.mkv\n");
    dir.write("list.m3u", "#EXTM3U\n#EXTINF:1,First\none.mkv\n\n#comment\n/abs/two.mkv\n");
    dir.write("empty.txt", "\n");

    // "~/" names a file in the home folder.
    const char *old_home = getenv("HOME");
    std::string saved = old_home ? old_home : "";
    setenv("HOME", dir.path.c_str(), 1);
    playlist *pl = playlist_parse_file("~/list.txt", nullptr, &cap.global);
    if (old_home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");

    // A plain-text playlist: every non-empty line is an entry, relative
    // ones below the list's folder; each entry names the list as given.
    ASSERT_NE(pl, nullptr);
    std::vector<std::string> names;
    for (int n = 0; n < pl->num_entries; n++) {
        names.push_back(pl->entries[n]->filename);
        EXPECT_EQ(std::string(pl->entries[n]->playlist_path), "~/list.txt");
    }
    EXPECT_EQ(names, (std::vector<std::string>{dir.path + "/# comment", dir.path + "/one.mkv",
                                               dir.path + "/two.mkv", "/x/three.mkv"}));
    ta_free(pl);
    std::vector<std::string> lines = cap.lines();
    auto has = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("debug [global] user path: '~/list.txt' -> '" + dir.path + "/list.txt'\n"));
    EXPECT_TRUE(has("v [playlist_parser] Parsing playlist file ~/list.txt...\n"));
    EXPECT_TRUE(has("warn [playlist] Reading plaintext playlist.\n"));
    EXPECT_TRUE(has("v [playlist_parser] Playlist successfully parsed\n"));

    // M3U: comments skipped, titles kept.
    pl = playlist_parse_file((dir.path + "/list.m3u").c_str(), nullptr, &cap.global);
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->num_entries, 2);
    EXPECT_EQ(std::string(pl->entries[0]->filename), dir.path + "/one.mkv");
    EXPECT_STREQ(pl->entries[0]->title, "First");
    EXPECT_STREQ(pl->entries[1]->filename, "/abs/two.mkv");
    EXPECT_EQ(pl->entries[1]->title, nullptr);
    ta_free(pl);
    cap.lines();

    // An HLS list read as a playlist: the entries, and a hint to play it directly.
    dir.write("live.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\nseg0.ts\n");
    pl = playlist_parse_file((dir.path + "/live.m3u8").c_str(), nullptr, &cap.global);
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->num_entries, 1);
    ta_free(pl);
    lines = cap.lines();
    EXPECT_TRUE(has("warn [playlist_parser] This might be a HLS stream. For correct operation, pass it to the player\n"));
    EXPECT_TRUE(has("warn [playlist_parser] directly. Don't use --playlist.\n"));

    pl = playlist_parse_file((dir.path + "/empty.txt").c_str(), nullptr, &cap.global);
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->num_entries, 0);
    ta_free(pl);
    lines = cap.lines();
    EXPECT_TRUE(has("warn [playlist_parser] Warning: empty playlist\n"));

    std::string missing = dir.path + "/missing.txt";
    EXPECT_EQ(playlist_parse_file(missing.c_str(), nullptr, &cap.global), nullptr);
    lines = cap.lines();
    EXPECT_TRUE(has("error [file] Cannot open file '" + missing + "': No such file or directory\n"));
}

}  // namespace
