// Sequential reading of a 256 MB local file through a stream, in 4 KiB and
// 1 MiB pieces, against plain read() of the same file in the same pieces.
// Goals: at most 1.1x the time of read() for 1 MiB pieces, 1.5x for 4 KiB.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine_bench_env.h"
#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "stream/stream.h"
#include "ta/ta.h"

namespace {

const size_t file_size = 256u << 20;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes are summed so that the reads cannot be dropped.
double time_plain_read(const char *path, size_t chunk, uint64_t *sum)
{
    std::vector<unsigned char> buf(chunk);
    auto start = std::chrono::steady_clock::now();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t n;
    while ((n = read(fd, buf.data(), chunk)) > 0)
        *sum += buf[n - 1];
    close(fd);
    return seconds_since(start);
}

double time_stream_read(qov_global *global, const char *path, size_t chunk, uint64_t *sum)
{
    std::vector<unsigned char> buf(chunk);
    auto start = std::chrono::steady_clock::now();
    stream *s = stream_create(path, STREAM_ORIGIN_DIRECT, nullptr, global);
    int n;
    while ((n = stream_read(s, buf.data(), (int)chunk)) > 0)
        *sum += buf[n - 1];
    free_stream(s);
    return seconds_since(start);
}

}  // namespace

int main()
{
    BenchLog logging;
    qov_global &global = logging.global;

    char path[] = "/tmp/qov-stream-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    std::vector<char> block(1 << 20);
    for (size_t n = 0; n < block.size(); n++)
        block[n] = (char)(n * 31 + 7);
    for (size_t done = 0; done < file_size; done += block.size()) {
        if (write(fd, block.data(), block.size()) != (ssize_t)block.size())
            return 1;
    }
    close(fd);

    const struct {
        size_t chunk;
        const char *name;
        double goal;
    } sizes[] = {{1u << 20, "1 MiB", 1.1}, {4096, "4 KiB", 1.5}};
    uint64_t sum_plain = 0, sum_stream = 0, warm = 0;
    time_plain_read(path, 1 << 20, &warm); // into the page cache
    for (const auto &size : sizes) {
        double best_plain = 1e9, best_stream = 1e9;
        for (int round = 0; round < 5; round++) {
            best_plain = std::min(best_plain, time_plain_read(path, size.chunk, &sum_plain));
            best_stream = std::min(best_stream, time_stream_read(&global, path, size.chunk, &sum_stream));
        }
        double ratio = best_stream / best_plain;
        printf("stream_read of 256 MB in %s pieces: %.1f ms, read(): %.1f ms, ratio %.2f (goal <= %.1f) %s\n",
               size.name, best_stream * 1e3, best_plain * 1e3, ratio, size.goal, ratio <= size.goal ? "ok" : "MISSED");
    }
    unlink(path);
    return sum_plain == sum_stream ? 0 : 1;
}
