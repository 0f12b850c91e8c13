// Opening Matroska data with the engine's own demuxer or the libavformat
// one, and reading every packet back per track.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs fn in a child process and returns how far the child's peak
// resident memory rose above what it had at the start, in KiB (-1 when the
// child failed).
inline long peak_memory_growth_kib(const std::function<void()> &fn)
{
    int fds[2];
    if (pipe(fds))
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rusage before = {}, after = {};
        getrusage(RUSAGE_SELF, &before);
        fn();
        getrusage(RUSAGE_SELF, &after);
        long growth = after.ru_maxrss - before.ru_maxrss;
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
