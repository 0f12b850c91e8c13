// Streams over other streams and over memory: slice://, concatenations,
// memory:// and hex://, and protocols implemented by a client's callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "misc/thread_tools.h"
#include "stream/stream_cb.h"
#include "stream/test/client_protocols.h"
#include "stream/test/stream_env.h"
#include "test/support/temp_dir.h"

namespace {

using qov_test::StreamEnv;
using qov_test::TempDir;

std::string read_n(stream *s, int n)
{
    std::string buf(n, '\0');
    buf.resize(stream_read(s, buf.data(), n));
    return buf;
}

TEST(StreamSlice, ByteRangesOfAFile)
{
    StreamEnv env;
    TempDir dir;
    std::string data = qov_test::pattern_bytes(4096);
    std::string file = dir.write("data.bin", data);

    stream *s = stream_create(("slice://1KiB-+512@" + file).c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_get_size(s), 512);
    EXPECT_STREQ(s->path, file.c_str());
    EXPECT_EQ(qov_test::read_all(s, 100), data.substr(1024, 512));
    EXPECT_TRUE(stream_seek(s, 0));
    EXPECT_EQ(read_n(s, 4), data.substr(1024, 4));
    free_stream(s);

    // An absolute end, no end, an end beyond the file, a start beyond it.
    struct Range {
        std::string range;
        int64_t size;
        std::string bytes;
    };
    const std::vector<Range> ranges = {
        {"100-200", 100, data.substr(100, 100)},
        {"4000", 96, data.substr(4000)},
        {"4000-9000", 96, data.substr(4000)},
        {"5000", 0, ""},
    };
    for (const Range &r : ranges) {
        SCOPED_TRACE(r.range);
        s = stream_create(("slice://" + r.range + "@" + file).c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(stream_get_size(s), r.size);
        EXPECT_EQ(qov_test::read_all(s), r.bytes);
        free_stream(s);
    }
    EXPECT_EQ(env.errors(), "");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string pipe_url = "fd://" + std::to_string(fds[0]);
    struct Bad {
        std::string url, message;
    };
    const std::vector<Bad> bad = {
        {"slice://100-50@" + file, "The byte range end (50) can't be smaller than the start (100): 'slice://100-50@" +
                                       file + "'\n"},
        {"slice://100", "Expected slice://start[-end]@URL: 'slice://100'\n"},
        {"slice://100@", "URL expected to follow 'slice://start[-end]@': 'slice://100@'.\n"},
        {"slice://-5@" + file, "The byte range must have a start, and it can't be negative: 'slice://-5@" + file + "'\n"},
        {"slice://5-@" + file, "The byte range end can be omitted, but it can't be empty: 'slice://5-@" + file + "'\n"},
        {"slice://0@" + dir.path, "Inner stream '" + dir.path + "' is a directory\n"},
        {"slice://0@" + pipe_url, "Non-seekable stream '" + pipe_url + "' can't be used with 'slice://'\n"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.url);
        EXPECT_EQ(stream_create(b.url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
        EXPECT_EQ(env.errors(), b.message + "Failed to open " + b.url + ".\n");
    }
    // A size that does not parse is reported by the byte-size parser.
    EXPECT_EQ(stream_create(("slice://abc@" + file).c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
    EXPECT_NE(env.errors().find("slice_start"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}

TEST(StreamConcat, PartsReadSeekAndSize)
{
    StreamEnv env;
    TempDir dir;
    std::string first = qov_test::pattern_bytes(100, 7);
    std::string data = qov_test::pattern_bytes(3000);
    std::string file = dir.write("data.bin", data);

    stream *parts[2] = {
        stream_memory_open(env.global, first.data(), (int)first.size()),
        stream_create(file.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global),
    };
    stream *s = stream_concat_open(env.global, nullptr, parts, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->seekable);
    EXPECT_EQ(s->origin, STREAM_ORIGIN_FS);
    EXPECT_EQ(stream_get_size(s), 3100);
    EXPECT_EQ(qov_test::read_all(s, 64), first + data);
    EXPECT_TRUE(stream_seek(s, 150));
    EXPECT_EQ(read_n(s, 10), data.substr(50, 10));
    EXPECT_TRUE(stream_seek(s, 5));
    EXPECT_EQ(read_n(s, 200), first.substr(5) + data.substr(0, 105));
    free_stream(s);

    // A part before the last without a size makes the whole unseekable.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "pipe", 4), 4);
    close(fds[1]);
    stream *mixed[2] = {
        stream_create(("fdclose://" + std::to_string(fds[0])).c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global),
        stream_memory_open(env.global, first.data(), (int)first.size()),
    };
    s = stream_concat_open(env.global, nullptr, mixed, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->seekable);
    EXPECT_EQ(stream_get_size(s), -1);
    EXPECT_EQ(qov_test::read_all(s), "pipe" + first);
    free_stream(s);

    // Concatenations are silent about their own failures: nothing to read,
    // or a folder among the parts (the caller keeps the parts).
    EXPECT_EQ(stream_concat_open(env.global, nullptr, nullptr, 0), nullptr);
    stream *with_dir[1] = {stream_create(dir.path.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global)};
    ASSERT_NE(with_dir[0], nullptr);
    EXPECT_EQ(stream_concat_open(env.global, nullptr, with_dir, 1), nullptr);
    free_stream(with_dir[0]);
    EXPECT_EQ(env.errors(), "");
}

TEST(StreamMemory, MemoryAndHexUrls)
{
    StreamEnv env;
    struct Case {
        std::string url, bytes;
    };
    const std::vector<Case> cases = {
        {"memory://abc", "abc"},
        {"memory://", ""},
        {"hex://48656c6c6f", "Hello"},
        {"hex://48656C6C6F7", "Hello"},
        {"hex://", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        stream *s = stream_create(c.url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->seekable);
        EXPECT_EQ(stream_get_size(s), (int64_t)c.bytes.size());
        EXPECT_EQ(qov_test::read_all(s), c.bytes);
        free_stream(s);
    }
    EXPECT_EQ(stream_create("hex://4x", STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
    EXPECT_EQ(env.errors(), "Invalid data.\nFailed to open hex://4x.\n");

    // Handed-over bytes are copied.
    char bytes[3] = {'x', '\0', 'y'};
    stream *s = stream_memory_open(env.global, bytes, 3);
    bytes[0] = 'z';
    EXPECT_EQ(qov_test::read_all(s), std::string("x\0y", 3));
    free_stream(s);
}

// A client protocol over a string, with switches for its failures.
struct ClientData {
    std::string bytes;
    size_t pos = 0;
    bool seek_works = true;
    int open_result = 0;
    bool with_read = true;
    int closed = 0;
    int cancelled = 0;
};

int64_t client_read(void *cookie, char *buf, uint64_t n)
{
    ClientData *d = (ClientData *)cookie;
    size_t len = std::min<size_t>(n, d->bytes.size() - d->pos);
    memcpy(buf, d->bytes.data() + d->pos, len);
    d->pos += len;
    return (int64_t)len;
}
int64_t client_seek(void *cookie, int64_t offset)
{
    ClientData *d = (ClientData *)cookie;
    if (!d->seek_works || offset > (int64_t)d->bytes.size())
        return -1;
    d->pos = offset;
    return offset;
}
int64_t client_size(void *cookie)
{
    return (int64_t)((ClientData *)cookie)->bytes.size();
}
void client_close(void *cookie)
{
    ((ClientData *)cookie)->closed++;
}
void client_cancel(void *cookie)
{
    ((ClientData *)cookie)->cancelled++;
}
int client_open(void *user_data, char *, qov_stream_cb_info *info)
{
    ClientData *d = (ClientData *)user_data;
    if (d->open_result < 0)
        return d->open_result;
    *info = {.cookie = d,
             .read_fn = d->with_read ? client_read : nullptr,
             .seek_fn = client_seek,
             .size_fn = client_size,
             .close_fn = client_close,
             .cancel_fn = client_cancel};
    return 0;
}

TEST(StreamCallback, ClientProtocols)
{
    StreamEnv env;
    ClientData data;
    data.bytes = qov_test::pattern_bytes(5000);
    qov_test::ClientProtocols protocols(env.global);
    ASSERT_EQ(protocols.add("client", &data, client_open), 0);
    EXPECT_EQ(protocols.add("client", &data, client_open), QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(protocols.add("file", &data, client_open), QOV_ERROR_INVALID_PARAMETER);
    qv_cancel *cancel = qv_cancel_new(nullptr);

    stream *s = stream_create("client://x", STREAM_ORIGIN_DIRECT, cancel, env.global);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->seekable);
    EXPECT_EQ(stream_get_size(s), 5000);
    EXPECT_EQ(qov_test::read_all(s), data.bytes);
    EXPECT_TRUE(stream_seek(s, 10));
    EXPECT_EQ(read_n(s, 3), data.bytes.substr(10, 3));
    qv_cancel_trigger(cancel);
    EXPECT_EQ(data.cancelled, 1);
    free_stream(s);
    EXPECT_EQ(data.closed, 1);
    ta_free(cancel);

    // Seeking that fails for position 0 makes the stream linear.
    data.seek_works = false;
    data.pos = 0;
    s = stream_create("client://x", STREAM_ORIGIN_DIRECT, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->seekable);
    EXPECT_TRUE(s->fast_skip);
    free_stream(s);
    EXPECT_EQ(env.errors(), "");

    // Refusals: quiet for "loading failed", a warning for other codes, and
    // missing required callbacks.
    data.open_result = QOV_ERROR_LOADING_FAILED;
    EXPECT_EQ(stream_create("client://x", STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
    EXPECT_EQ(env.cap.text().find("unknown error"), std::string::npos);
    data.open_result = -1;
    EXPECT_EQ(stream_create("client://x", STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
    EXPECT_NE(env.cap.text().find("warn: unknown error from user callback\n"), std::string::npos);
    data.open_result = 0;
    data.with_read = false;
    EXPECT_EQ(stream_create("client://x", STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
    EXPECT_EQ(env.cap.text(), "v: Opening client://x\n"
                              "fatal: required read_fn or close_fn callbacks not set.\n"
                              "error: Failed to open client://x.\n");
    protocols.detach();
    EXPECT_EQ(stream_create("client://x", STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
    EXPECT_NE(env.errors().find("No protocol handler found to open URL client://x\n"), std::string::npos);
}

}  // namespace
