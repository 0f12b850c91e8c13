// The on-disk packet cache: 500 MB of packets (16 to 112 KB each) written
// with demux_cache_write and read back with demux_cache_read, against plain
// pwrite and pread of the same payload bytes at the same offsets into a
// reused buffer, in the same folder. Ratio: cache time / plain time (goal
// <= 1.3). Best of three rounds each, alternating.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "qrb_test/temp_dir.h"
#include "engine_bench_env.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/cache.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const size_t TOTAL = 500u * 1000 * 1000;

using Engine = BenchEngine;

std::vector<demux_packet *> make_packets()
{
    std::vector<demux_packet *> res;
    size_t total = 0;
    for (unsigned n = 0; total < TOTAL; n++) {
        size_t len = 16384 + (n * 40503u) % (96 * 1024);
        demux_packet *dp = new_demux_packet(nullptr, len);
        memset(dp->buffer, (int)(n & 0xff), len);
        res.push_back(dp);
        total += len;
    }
    return res;
}

double cache_round(Engine &e, const std::vector<demux_packet *> &pkts)
{
    auto t0 = Clock::now();
    demux_cache *cache = demux_cache_create(e.global, e.global->log);
    if (!cache) {
        fprintf(stderr, "no cache\n");
        exit(1);
    }
    std::vector<int64_t> pos;
    for (demux_packet *dp : pkts)
        pos.push_back(demux_cache_write(cache, dp));
    for (size_t n = 0; n < pkts.size(); n++) {
        demux_packet *back = demux_cache_read(cache, (uint64_t)pos[n]);
        if (!back || back->len != pkts[n]->len) {
            fprintf(stderr, "read back failed\n");
            exit(1);
        }
        free_demux_packet(back);
    }
    ta_free(cache);
    return seconds_since(t0);
}

double plain_round(const std::string &dir, const std::vector<demux_packet *> &pkts)
{
    auto t0 = Clock::now();
    std::string path = dir + "/plain.dat";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    unlink(path.c_str());
    std::vector<off_t> pos;
    off_t at = 0;
    for (demux_packet *dp : pkts) {
        pos.push_back(at);
        if (pwrite(fd, dp->buffer, dp->len, at) != (ssize_t)dp->len)
            exit(1);
        at += (off_t)dp->len;
    }
    std::vector<unsigned char> buf(200 * 1024);
    for (size_t n = 0; n < pkts.size(); n++) {
        if (pread(fd, buf.data(), pkts[n]->len, pos[n]) != (ssize_t)pkts[n]->len)
            exit(1);
    }
    close(fd);
    return seconds_since(t0);
}

} // namespace

int main()
{
    qrb_test::TempDir tmp("qov-disk-cache-bench");
    if (tmp.path.empty())
        return 1;
    const std::string &dir = tmp.path;
    Engine e;
    m_config_set_option_cli(e.config, bstr0("demuxer-cache-dir"), bstr0(dir.c_str()), 0);
    std::vector<demux_packet *> pkts = make_packets();
    double best_cache = 1e9, best_plain = 1e9;
    for (int round = 0; round < 3; round++) {
        best_plain = std::min(best_plain, plain_round(dir, pkts));
        best_cache = std::min(best_cache, cache_round(e, pkts));
    }
    for (demux_packet *dp : pkts)
        free_demux_packet(dp);
    printf("disk cache: %zu packets, %.0f MB written and read back\n", pkts.size(), TOTAL / 1e6);
    printf("  demux_cache write+read %.3f s, plain pwrite+pread %.3f s\n", best_cache, best_plain);
    printf("  ratio %.2fx (goal <= 1.30x)\n", best_cache / best_plain);
    return 0;
}
