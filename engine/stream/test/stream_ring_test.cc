// The ring buffer: random sequences of reads, peeks, seeks and skips on
// memory, file and pipe streams, checked byte for byte against pread of the
// same data, with the low-level seeks they cost; byte-order marks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "stream/test/stream_env.h"
#include "test/support/temp_dir.h"

namespace {

using qov_test::StreamEnv;
using qov_test::TempDir;

const size_t data_size = 300000;

// Runs random operations; the expected bytes come from pread on ref_fd.
void run_random_ops(stream *s, int ref_fd, bool seekable, unsigned seed)
{
    std::mt19937 rng(seed);
    auto expect_at = [&](int64_t pos, int len) {
        std::string buf(len, '\0');
        ssize_t n = pread(ref_fd, buf.data(), len, pos);
        buf.resize(n > 0 ? n : 0);
        return buf;
    };
    std::vector<char> buf(70000);
    for (int op = 0; op < 3000; op++) {
        int64_t pos = stream_tell(s);
        uint64_t seeks = s->total_seeks;
        uint32_t history = s->buf_cur - s->buf_start;
        switch (rng() % 7) {
        case 0: { // reads, some larger than half the ring
            int len = rng() % 3 == 0 ? (int)(rng() % 70000) : (int)(rng() % 3000);
            int n = stream_read(s, buf.data(), len);
            ASSERT_EQ(std::string(buf.data(), n), expect_at(pos, len)) << "read " << len << " at " << pos;
            break;
        }
        case 1: { // a byte
            int c = stream_read_char(s);
            std::string e = expect_at(pos, 1);
            ASSERT_EQ(c, e.empty() ? -256 : (uint8_t)e[0]) << "char at " << pos;
            break;
        }
        case 2: { // peeks consume nothing
            int len = (int)(rng() % 9000);
            int n = stream_read_peek(s, buf.data(), len);
            ASSERT_EQ(std::string(buf.data(), n), expect_at(pos, len)) << "peek " << len << " at " << pos;
            ASSERT_EQ(stream_tell(s), pos);
            break;
        }
        case 3: { // a short step back stays inside the ring: no low-level seek
            int64_t back = history ? rng() % (history + 1) : 0;
            ASSERT_TRUE(stream_seek(s, pos - back));
            ASSERT_EQ(stream_tell(s), pos - back);
            ASSERT_EQ(s->total_seeks, seeks) << "back " << back << " of " << history;
            break;
        }
        case 4: { // a skip ahead within the requested ring size reads instead of seeking
            int64_t ahead = rng() % s->buffer_size;
            bool ok = stream_seek_skip(s, pos + ahead);
            ASSERT_EQ(ok, pos + ahead <= (int64_t)data_size) << "skip to " << pos + ahead;
            if (ok) {
                ASSERT_EQ(stream_tell(s), pos + ahead);
            }
            ASSERT_EQ(s->total_seeks, seeks);
            break;
        }
        case 5: { // anywhere (seekable streams only)
            int64_t target = rng() % data_size;
            bool ok = stream_seek(s, target);
            // A pipe goes back only as far as its ring holds.
            ASSERT_EQ(ok, seekable || target >= pos - (int64_t)history) << "seek to " << target;
            if (ok) {
                ASSERT_EQ(stream_tell(s), target);
            }
            break;
        }
        case 6: { // a far jump is one low-level seek
            if (!seekable)
                break;
            int64_t target = (pos + s->buffer_size * 2 + rng() % 1000) % data_size;
            // Targets in the ring or within a ring size past the buffered
            // data are reached without one.
            if (target >= pos - (int64_t)history && target <= s->pos + s->buffer_size)
                break;
            ASSERT_TRUE(stream_seek(s, target));
            ASSERT_EQ(s->total_seeks, seeks + 1);
            break;
        }
        }
        if (!seekable && stream_tell(s) >= (int64_t)data_size)
            break;
    }
}

TEST(StreamRing, RandomOperationsMatchPread)
{
    StreamEnv env;
    env.set("stream-buffer-size", "4096");
    TempDir dir;
    std::string data = qov_test::pattern_bytes(data_size);
    std::string path = dir.write("data.bin", data);
    int ref_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ref_fd, 0);

    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        stream *file = stream_create(path.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->buffer_size, 4096);
        run_random_ops(file, ref_fd, true, seed);
        if (HasFatalFailure())
            return;
        // Far jumps happened, and each cost one low-level seek.
        EXPECT_GT(file->total_seeks, 0u);
        free_stream(file);

        stream *mem = stream_memory_open(env.global, data.data(), (int)data.size());
        run_random_ops(mem, ref_fd, true, seed);
        free_stream(mem);
        if (HasFatalFailure())
            return;

        // A pipe fed by another thread: forward only.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            size_t done = 0;
            while (done < data.size()) {
                ssize_t n = write(fds[1], data.data() + done, std::min<size_t>(5000, data.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            close(fds[1]);
        });
        std::string url = "fdclose://" + std::to_string(fds[0]);
        stream *pipe_s = stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
        ASSERT_NE(pipe_s, nullptr);
        EXPECT_FALSE(pipe_s->seekable);
        EXPECT_TRUE(pipe_s->streaming);
        run_random_ops(pipe_s, ref_fd, false, seed);
        // The rest of the pipe, so that the writer ends.
        std::string rest = qov_test::read_all(pipe_s);
        EXPECT_EQ(rest, data.substr(data.size() - rest.size()));
        free_stream(pipe_s);
        writer.join();
        env.cap.entries();
    }
    close(ref_fd);
}

TEST(StreamRing, ByteOrderMarks)
{
    StreamEnv env;
    struct BomCase {
        std::string hex;
        int result;
        int64_t pos_after;
    };
    const std::vector<BomCase> cases = {
        {"efbbbf41", 0, 3}, {"efbbbf", 0, 3}, {"fffe4100", 1, 2}, {"feff0041", 2, 2},
        {"efbb", -1, 0},    {"ff", -1, 0},    {"4142", -1, 0},    {"", -1, 0},
    };
    for (const BomCase &c : cases) {
        SCOPED_TRACE(c.hex);
        stream *s = stream_create(("hex://" + c.hex).c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(stream_skip_bom(s), c.result);
        EXPECT_EQ(stream_tell(s), c.pos_after);
        free_stream(s);
    }
}

TEST(StreamRing, SeekMessagesAndBounds)
{
    StreamEnv env;
    env.set("stream-buffer-size", "4096");
    TempDir dir;
    std::string data = qov_test::pattern_bytes(100000);
    std::string path = dir.write("data.bin", data);

    stream *s = stream_create(path.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    char c;
    stream_read(s, &c, 1);
    // A negative target goes to the start; one past the end fails.
    EXPECT_TRUE(stream_seek(s, -5));
    EXPECT_EQ(stream_tell(s), 0);
    EXPECT_EQ(stream_read_char(s), (uint8_t)data[0]);
    EXPECT_TRUE(stream_seek(s, 100000));
    EXPECT_EQ(stream_read_char(s), -256);
    EXPECT_TRUE(s->eof);
    // The next seek clears it.
    EXPECT_TRUE(stream_seek(s, 99999));
    EXPECT_FALSE(s->eof);
    EXPECT_EQ(stream_read_char(s), (uint8_t)data[99999]);
    free_stream(s);
    EXPECT_EQ(env.errors(), "Invalid seek to negative position -5!\n");

    // A pipe skips forward by reading and cannot go back past its ring.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        ssize_t n = write(fds[1], data.data(), data.size());
        (void)n;
        close(fds[1]);
    });
    std::string url = "fdclose://" + std::to_string(fds[0]);
    s = stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(stream_seek(s, 50000));
    EXPECT_EQ(stream_read_char(s), (uint8_t)data[50000]);
    EXPECT_EQ(s->total_seeks, 0u);
    EXPECT_FALSE(stream_seek(s, 10));
    EXPECT_EQ(stream_tell(s), 50001);
    EXPECT_FALSE(stream_seek(s, 200000));
    qov_test::read_all(s);
    free_stream(s);
    writer.join();
    EXPECT_EQ(env.errors(), "Cannot seek backward in linear streams!\n");
}

}  // namespace
