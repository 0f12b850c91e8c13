// Opening Matroska data with the engine's own demuxer or the libavformat
// one, and reading every packet back per track.
#pragma once

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "demux/demux_mkv.h"
#include "demux/test/demux_env.h"

namespace qov_test {

struct MkvPkt {
    double pts;
    size_t size;
    bool key;
    std::string data;
};

using MkvPackets = std::map<int, std::vector<MkvPkt>>; // by stream index

struct MkvEnv : DemuxEnv {
    std::string bytes;
    demux_open_params params = {};

    // Opens bytes with the Matroska descriptor.
    demuxer *open_bytes(const std::string &data)
    {
        bytes = data;
        source = stream_memory_open(global, bytes.data(), (int)bytes.size());
        params.is_top_level = true;
        params.external_stream = source;
        d = demux_open_desc(&demuxer_desc_matroska, source, &params, nullptr, global);
        select_all();
        return d;
    }
    // Opens a file through the front end with the named demuxer.
    demuxer *open_path(const std::string &path, const char *format)
    {
        params.is_top_level = true;
        params.stream_flags = 4; // direct origin
        params.force_format = (char *)format;
        d = demux_open_url(path.c_str(), &params, nullptr, global);
        select_all();
        return d;
    }
    void select_all()
    {
        for (int n = 0; d && n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
    }
    MkvPackets read_all(bool keep_data = false)
    {
        MkvPackets res;
        while (demux_packet *dp = demux_read_any_packet(d)) {
            sh_stream *sh = demux_get_stream(d, dp->stream);
            std::string data = keep_data ? std::string((char *)dp->buffer, dp->len) : std::string();
            res[sh->index].push_back({dp->pts, dp->len, dp->keyframe, data});
            free_demux_packet(dp);
        }
        return res;
    }
    std::string log_text()
    {
        logged("");
        std::string all;
        for (const LogEntry &e : log_seen)
            all += e.text;
        return all;
    }
};

inline size_t count_packets(const MkvPackets &p)
{
    size_t n = 0;
    for (auto &[id, list] : p)
        n += list.size();
    return n;
}

// Compares two packet lists stream by stream; tolerance gives the pts
// tolerance of the named streams (1e-6 s for the others).
inline void expect_same_packets(const MkvPackets &a, const MkvPackets &b, const std::string &what,
                                const std::map<int, double> &tolerance = {})
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (const auto &[id, list] : a) {
        ASSERT_TRUE(b.count(id)) << what << " track " << id;
        const std::vector<MkvPkt> &w = b.at(id);
        ASSERT_EQ(list.size(), w.size()) << what << " track " << id;
        double tol = tolerance.count(id) ? tolerance.at(id) : 1e-6;
        for (size_t n = 0; n < list.size() && !::testing::Test::HasFailure(); n++) {
            EXPECT_EQ(list[n].size, w[n].size) << what << " track " << id << " packet " << n;
            // Laces after the first of a track without a default duration
            // carry neither time nor key flag here; libavformat guesses both.
            if (list[n].pts == QV_NOPTS_VALUE && !list[n].key && n > 0 && tolerance.count(id))
                continue;
            if (w[n].pts == QV_NOPTS_VALUE)
                EXPECT_EQ(list[n].pts, QV_NOPTS_VALUE) << what << " track " << id << " packet " << n;
            else
                EXPECT_NEAR(list[n].pts, w[n].pts, tol) << what << " track " << id << " packet " << n;
            EXPECT_EQ(list[n].key, w[n].key) << what << " track " << id << " packet " << n;
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's allocator keeps freed memory resident (AddressSanitizer's
// quarantine) and maps shadow memory beside it, so a sanitizer build counts
// the heap itself: the bytes allocated and not yet freed, through the
// runtime's allocation hooks.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *p);
}

struct HeapPeak {
    static inline std::atomic<long> live{0}, peak{0};
    static void on_malloc(const volatile void *, size_t size)
    {
        long now = live += (long)size;
        long seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    static void on_free(const volatile void *p) { live -= (long)__sanitizer_get_allocated_size(p); }
    static void start() { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); }
    static long growth_kib() { return peak.load() / 1024; }
};
#else
// Peak resident memory, which the kernel keeps per process.
struct HeapPeak {
    static inline long before = 0;
    static long max_rss_kib()
    {
        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
    static void start() { before = max_rss_kib(); }
    static long growth_kib() { return max_rss_kib() - before; }
};
#endif

// Runs fn in a child process and returns how far the child's peak memory
// rose above what it had at the start, in KiB (-1 when the child failed).
inline long peak_memory_growth_kib(const std::function<void()> &fn)
{
    int fds[2];
    if (pipe(fds))
        return -1;
    fflush(stdout); // or the child repeats what is still buffered
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        HeapPeak::start();
        fn();
        long growth = HeapPeak::growth_kib();
        ssize_t w = write(fds[1], &growth, sizeof(growth));
        _exit(w == sizeof(growth) ? 0 : 1);
    }
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof(growth)) != sizeof(growth))
        growth = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

} // namespace qov_test
