// Opening streams: which handler takes a URL for each request origin, the
// origin the stream gets, and what a refused or failed open reports; write
// mode, local-files-only mode, whole reads and the protocol lists.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "stream/stream_cb.h"
#include "stream/test/client_protocols.h"
#include "stream/test/stream_env.h"
#include "test/support/fifo_writer.h"
#include "test/support/temp_dir.h"

namespace {

using qov_test::StreamEnv;
using qov_test::TempDir;

const int D = STREAM_ORIGIN_DIRECT, FS = STREAM_ORIGIN_FS, NET = STREAM_ORIGIN_NET, UNSAFE = STREAM_ORIGIN_UNSAFE;

const std::string refusing =
    "\nRefusing to load potentially unsafe URL from a playlist.\nUse the --load-unsafe-playlists option to load it "
    "anyway.\n\n";

std::string no_handler(const std::string &url)
{
    return "No protocol handler found to open URL " + url +
           "\nThe protocol is either unsupported, or was disabled at compile-time.\n";
}

std::string failed(const std::string &url)
{
    return "Failed to open " + url + ".\n";
}

// A client protocol whose streams read nothing.
int64_t cb_read(void *, char *, uint64_t)
{
    return 0;
}
void cb_close(void *) {}
int cb_open(void *, char *, qov_stream_cb_info *info)
{
    info->read_fn = cb_read;
    info->close_fn = cb_close;
    return 0;
}

struct OpenCase {
    std::string url;
    int origin;
    const char *handler; // null: no stream
    int stream_origin;
    std::string message;
};

TEST(StreamOpen, HandlerOriginAndMessagesByRequestOrigin)
{
    StreamEnv env;
    TempDir dir;
    std::string file = dir.write("a.txt", "abc");
    dir.write("with space.txt", "spaced");
    std::string spaced = "file://" + dir.path + "/with%20space.txt";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string fd_url = "fd://" + std::to_string(fds[0]);
    qov_test::ClientProtocols protocols(env.global);
    ASSERT_EQ(protocols.add("qvtest", nullptr, cb_open), 0);

    const std::vector<OpenCase> cases = {
        // Local files: the user's own and those a local playlist names.
        {file, D, "file", FS, ""},
        {file, FS, "file", FS, ""},
        {file, NET, nullptr, 0, no_handler(file)},
        // Content from a device, descriptor, callback or unrestricted
        // network protocol may not open local files.
        {file, UNSAFE, nullptr, 0, no_handler(file)},
        {file, 0, nullptr, 0, no_handler(file)},
        {spaced, D, "file", FS, ""},
        {"FILE://" + file, FS, "file", FS, ""},
        {"slice://1@" + file, D, "slice", FS, ""},
        // Rows that route to demuxers.
        {"qov://x", D, "qov", NET, ""},
        {"qov://x", NET, "qov", NET, ""},
        {"qov://x", UNSAFE, "qov", NET, ""},
        {"mf://x", FS, "mf", FS, ""},
        {"mf://x", NET, nullptr, 0, no_handler("mf://x")},
        {"mf://x", UNSAFE, nullptr, 0, no_handler("mf://x")},
        {"avdevice://x", D, "avdevice", UNSAFE, ""},
        {"av://x", FS, nullptr, 0, no_handler("av://x")},
        {"avdevice://x", UNSAFE, nullptr, 0, no_handler("avdevice://x")},
        // Rows without restriction keep the request's origin.
        {"memory://abc", D, "memory", D, ""},
        {"memory://abc", NET, "memory", NET, ""},
        {"hex://00", UNSAFE, "memory", UNSAFE, ""},
        {"memory://abc", 0, nullptr, 0, no_handler("memory://abc")},
        {"null://", FS, "null", FS, ""},
        // Descriptors and client protocols: the user's own URLs only.
        {fd_url, D, "fd", UNSAFE, ""},
        {fd_url, FS, nullptr, 0, no_handler(fd_url)},
        {fd_url, UNSAFE, nullptr, 0, no_handler(fd_url)},
        {"qvtest://x", D, "stream_callback", UNSAFE, ""},
        {"qvtest://x", FS, nullptr, 0, no_handler("qvtest://x")},
        {"qvtest://x", UNSAFE, nullptr, 0, no_handler("qvtest://x")},
        {"nosuch://x", D, nullptr, 0, no_handler("nosuch://x")},
        // libavformat: safe protocols from anywhere, the rest only directly.
        {"http://127.0.0.1:1/", FS, nullptr, 0, failed("http://127.0.0.1:1/")},
        {"http://127.0.0.1:1/", UNSAFE, nullptr, 0, failed("http://127.0.0.1:1/")},
        {"tcp://127.0.0.1:1", D, nullptr, 0, failed("tcp://127.0.0.1:1")},
        {"tcp://127.0.0.1:1", FS, nullptr, 0, refusing},
        {"tcp://127.0.0.1:1", NET, nullptr, 0, refusing},
        {"tcp://127.0.0.1:1", UNSAFE, nullptr, 0, refusing},
        {"lavf://http://127.0.0.1:1/", D, nullptr, 0, failed("lavf://http://127.0.0.1:1/")},
        {"ffmpeg://http://127.0.0.1:1/", NET, nullptr, 0, refusing},
        {"rtsp://127.0.0.1:1/x", NET, "ffmpeg", NET, ""},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.url + " origin " + std::to_string(c.origin));
        stream *s = stream_create(c.url.c_str(), c.origin, nullptr, env.global);
        if (c.handler) {
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->info->name, c.handler);
            EXPECT_EQ(s->origin, c.stream_origin);
        } else {
            EXPECT_EQ(s, nullptr);
        }
        free_stream(s);
        EXPECT_EQ(env.errors(), c.message);
    }

    // With load-unsafe-playlists every request is trusted like the user's own.
    env.set("load-unsafe-playlists", "yes");
    stream *s = stream_create(file.c_str(), 0, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->origin, D);
    free_stream(s);
    protocols.detach();
    close(fds[0]);
    close(fds[1]);
}

TEST(StreamOpen, PathsWriteModeAndLocalFilesOnly)
{
    StreamEnv env;
    TempDir dir;
    dir.write("with space.txt", "spaced");
    dir.write("with%20space.txt", "literal");

    // "file://" URLs are percent-decoded; local-files-only takes the text
    // as the file name.
    std::string url = "file://" + dir.path + "/with%20space.txt";
    bstr data = stream_read_file2(url.c_str(), nullptr, D, env.global, 100);
    EXPECT_EQ(std::string((char *)data.start, data.len), "spaced");
    ta_free(data.start);
    std::string literal = dir.path + "/with%20space.txt";
    env.cap.entries();
    data = stream_read_file(literal.c_str(), nullptr, env.global, 100);
    EXPECT_EQ(std::string((char *)data.start, data.len), "literal");
    ta_free(data.start);
    // Whole-file reads are quiet below warnings.
    EXPECT_EQ(env.cap.text(), "");
    data = stream_read_file(url.c_str(), nullptr, env.global, 100);
    EXPECT_EQ(data.start, nullptr);
    EXPECT_EQ(env.errors(), "Cannot open file '" + url + "': No such file or directory\nFailed to open " + url + ".\n");

    // null:// opens for writing, but every write fails; a plain path opened
    // for writing is a file.
    stream *s = stream_create("null://", STREAM_FLAG_WRITE | D, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    char byte = 'x';
    EXPECT_EQ(stream_write_buffer(s, &byte, 1), -1);
    free_stream(s);
    std::string out = dir.path + "/out.bin";
    s = open_output_stream(out.c_str(), env.global);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->info->name, "file");
    EXPECT_EQ(stream_write_buffer(s, (void *)"hello", 5), 5);
    free_stream(s);
    data = stream_read_file(out.c_str(), nullptr, env.global, 100);
    EXPECT_EQ(std::string((char *)data.start, data.len), "hello");
    ta_free(data.start);
    // A folder is no output; memory:// cannot be written.
    EXPECT_EQ(open_output_stream(dir.path.c_str(), env.global), nullptr);
    EXPECT_EQ(env.errors(), "Cannot open file '" + dir.path + "': Is a directory\nFailed to open " + dir.path + ".\n");
    EXPECT_EQ(stream_create("memory://x", STREAM_FLAG_WRITE | D, nullptr, env.global), nullptr);
    EXPECT_EQ(env.errors(), no_handler("memory://x"));
}

TEST(StreamOpen, WholeReads)
{
    StreamEnv env;
    TempDir dir;
    std::string big(1500, 'b');
    std::string file = dir.write("big", big);
    std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // Known size: too large is refused at once; partial reads cut.
    stream *s = stream_create(file.c_str(), D, nullptr, env.global);
    bstr data = stream_read_complete(s, nullptr, 1000);
    EXPECT_EQ(data.start, nullptr);
    EXPECT_EQ(stream_tell(s), 0);
    free_stream(s);
    s = stream_create(file.c_str(), D | STREAM_FLAG_PARTIAL_READ, nullptr, env.global);
    data = stream_read_complete(s, nullptr, 1000);
    EXPECT_EQ(data.len, 1000u);
    ta_free(data.start);
    free_stream(s);

    // Unknown size (a stream that cannot tell it): read until the limit.
    std::string hex;
    for (size_t n = 0; n < big.size(); n++)
        hex += "62";
    s = stream_create(("hex://" + hex).c_str(), D, nullptr, env.global);
    s->get_size = nullptr;
    data = stream_read_complete(s, nullptr, 1000);
    EXPECT_EQ(data.start, nullptr);
    EXPECT_EQ(stream_tell(s), 1001);
    free_stream(s);
    s = stream_create(("hex://" + hex).c_str(), D | STREAM_FLAG_PARTIAL_READ, nullptr, env.global);
    s->get_size = nullptr;
    data = stream_read_complete(s, nullptr, 1000);
    EXPECT_EQ(std::string((char *)data.start, data.len), big.substr(0, 1000));
    ta_free(data.start);
    free_stream(s);
    // An empty stream without size: zero bytes, one NUL.
    s = stream_create("memory://", D, nullptr, env.global);
    s->get_size = nullptr;
    data = stream_read_complete(s, nullptr, 1000);
    ASSERT_NE(data.start, nullptr);
    EXPECT_EQ(data.len, 0u);
    EXPECT_EQ(data.start[0], 0);
    ta_free(data.start);
    free_stream(s);

    // A folder is no file; a FIFO is read until its writer closes it.
    data = stream_read_file2(dir.path.c_str(), nullptr, D, env.global, 1000);
    EXPECT_EQ(data.start, nullptr);
    EXPECT_EQ(env.errors(), "Failed to open " + dir.path + " (not a file).\n");
    qov_test::FifoWriter writer(fifo, big);
    data = stream_read_file2(fifo.c_str(), nullptr, D, env.global, (int)big.size());
    writer.join();
    EXPECT_EQ(std::string((char *)data.start, data.len), big);
    EXPECT_EQ(env.errors(), "");
    ta_free(data.start);
}

TEST(StreamOpen, ProtocolLists)
{
    StreamEnv env;
    char **all = stream_get_proto_list(false);
    char **safe = stream_get_proto_list(true);
    auto has = [](char **list, const char *name) {
        for (int n = 0; list[n]; n++) {
            if (std::string(list[n]) == name)
                return true;
        }
        return false;
    };
    for (const char *name : {"qov", "memory", "hex", "file", "appending", "slice", "http", "https", "dav"})
        EXPECT_TRUE(has(all, name) && has(safe, name)) << name;
    for (const char *name : {"avdevice", "fd", "fdclose", "tcp", "lavf", "ffmpeg"})
        EXPECT_TRUE(has(all, name) && !has(safe, name)) << name;
    EXPECT_FALSE(has(all, ""));
    ta_free(all);
    ta_free(safe);

    EXPECT_TRUE(stream_has_proto("fdclose"));
    EXPECT_TRUE(stream_has_proto("webdavs"));
    EXPECT_FALSE(stream_has_proto("FILE"));
    EXPECT_FALSE(stream_has_proto("qvtest"));
    // Client protocols may not shadow built-in ones.
    qov_test::ClientProtocols protocols(env.global);
    EXPECT_EQ(protocols.add("http", nullptr, cb_open), QOV_ERROR_INVALID_PARAMETER);

    stream_print_proto_list(env.cap.log);
    std::string text = env.cap.text();
    EXPECT_EQ(text.rfind("info: Protocols:\n", 0), 0u);
    EXPECT_NE(text.find("info:  appending://\n"), std::string::npos);
    EXPECT_NE(text.find("protocols\n"), std::string::npos);
}

}  // namespace
