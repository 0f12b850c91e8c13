// The on-disk packet cache: records written and read back (payload, flags,
// side data), the refused trusted packet, the file's mode and directory
// entry under each unlink mode, a directory of another user refused, a
// write cut short by the file size limit in a child process rolled back,
// and the front end handing out the same packets with the cache on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "demux/cache.h"
#include "demux/test/media_env.h"
#include "options/path.h"

using qov_test::MediaEnv;

namespace {

std::set<std::string> cache_files(const std::string &dir)
{
    std::set<std::string> res;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (!strncmp(e->d_name, "qov-cache-", 10))
                res.insert(e->d_name);
        }
        closedir(d);
    }
    return res;
}

demux_packet *make_packet(size_t len, int flags, std::vector<std::vector<uint8_t>> side)
{
    demux_packet *dp = new_demux_packet(nullptr, len);
    for (size_t n = 0; n < len; n++)
        dp->buffer[n] = (uint8_t)(n * 7 + len);
    dp->avpacket->flags = flags;
    for (size_t n = 0; n < side.size(); n++) {
        uint8_t *sd = av_packet_new_side_data(dp->avpacket, (AVPacketSideDataType)(AV_PKT_DATA_NEW_EXTRADATA + n),
                                              side[n].size());
        if (!side[n].empty())
            memcpy(sd, side[n].data(), side[n].size());
    }
    return dp;
}

void expect_same_payload(demux_packet *got, demux_packet *want, const char *what)
{
    ASSERT_NE(got, nullptr) << what;
    ASSERT_EQ(got->len, want->len) << what;
    EXPECT_EQ(memcmp(got->buffer, want->buffer, want->len), 0) << what;
    EXPECT_EQ(got->avpacket->flags, want->avpacket->flags) << what;
    ASSERT_EQ(got->avpacket->side_data_elems, want->avpacket->side_data_elems) << what;
    for (int n = 0; n < want->avpacket->side_data_elems; n++) {
        AVPacketSideData *a = &got->avpacket->side_data[n], *b = &want->avpacket->side_data[n];
        EXPECT_EQ(a->type, b->type) << what;
        ASSERT_EQ(a->size, b->size) << what;
        EXPECT_EQ(memcmp(a->data, b->data, b->size), 0) << what;
    }
}

struct CacheEnv : MediaEnv {
    qov_test::TempDir tmp{"qov-cache"};
    demux_cache *create(const char *unlink_mode)
    {
        set("demuxer-cache-dir", tmp.path.c_str());
        set("demuxer-cache-unlink-files", unlink_mode);
        return demux_cache_create(global, global->log);
    }
};

} // namespace

TEST(DemuxCache, RecordsRoundTripAndTrustedIsRefused)
{
    CacheEnv env;
    demux_cache *cache = env.create("immediate");
    ASSERT_NE(cache, nullptr);
    demux_packet *empty = make_packet(0, 0, {});
    demux_packet *full = make_packet(1000, AV_PKT_FLAG_KEY | AV_PKT_FLAG_DISCARD, {{1, 2, 3}, {}, {9, 8, 7, 6, 5}});
    demux_packet *trusted = make_packet(10, AV_PKT_FLAG_TRUSTED, {});

    EXPECT_EQ(demux_cache_write(cache, empty), 0);
    EXPECT_EQ(demux_cache_get_size(cache), 12u); // the header alone
    EXPECT_EQ(demux_cache_write(cache, full), 12);
    uint64_t size = demux_cache_get_size(cache);
    EXPECT_EQ(size, 12u + 12 + 1000 + (8 + 3) + 8 + (8 + 5));
    EXPECT_EQ(demux_cache_write(cache, trusted), -1);
    EXPECT_TRUE(env.logged("Cannot serialize this packet to cache file."));
    EXPECT_EQ(demux_cache_get_size(cache), size);

    // In both orders: a read repositions as needed.
    for (uint64_t pos : {UINT64_C(12), UINT64_C(0), UINT64_C(12)}) {
        demux_packet *back = demux_cache_read(cache, pos);
        expect_same_payload(back, pos ? full : empty, pos ? "full" : "empty");
        free_demux_packet(back);
    }
    // A record cut off at the end of the file is not handed out.
    EXPECT_EQ(demux_cache_read(cache, size - 4), nullptr);
    EXPECT_TRUE(env.logged("Could not read all data."));
    free_demux_packet(empty);
    free_demux_packet(full);
    free_demux_packet(trusted);
    ta_free(cache);
}

// Each unlink mode keeps its meaning; the file is readable by the user
// alone whatever the process's umask.
TEST(DemuxCache, UnlinkModesAndFileMode)
{
    struct Case {
        const char *mode;
        bool entry_while_open, entry_after_close;
    } cases[] = {{"immediate", false, false}, {"whendone", true, false}, {"no", true, true}};
    for (const Case &c : cases) {
        CacheEnv env;
        mode_t old_mask = umask(0);
        demux_cache *cache = env.create(c.mode);
        umask(old_mask);
        ASSERT_NE(cache, nullptr) << c.mode;
        std::string path = demux_cache_get_path(cache);
        EXPECT_EQ(path.rfind(env.tmp.path + "/qov-cache-", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".dat") << path;
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st) == 0, c.entry_while_open) << c.mode;
        if (c.entry_while_open) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.mode;
        }
        ta_free(cache);
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.entry_after_close) << c.mode;
    }
}

TEST(DemuxCache, DefaultModeInPlatformDirectoryLeavesNoEntry)
{
    MediaEnv env;
    char *dir = qv_find_user_file(nullptr, env.global, "cache", "");
    ASSERT_NE(dir, nullptr);
    std::string cache_dir = dir;
    ta_free(dir);
    std::set<std::string> before = cache_files(cache_dir);
    demux_cache *cache = demux_cache_create(env.global, env.global->log);
    ASSERT_NE(cache, nullptr) << env.log_text();
    EXPECT_EQ(std::string(demux_cache_get_path(cache)).rfind(cache_dir, 0), 0u);
    EXPECT_EQ(cache_files(cache_dir), before);
    demux_packet *dp = make_packet(100, 0, {});
    EXPECT_EQ(demux_cache_write(cache, dp), 0);
    EXPECT_EQ(cache_files(cache_dir), before);
    free_demux_packet(dp);
    ta_free(cache);
}

// Another user's directory is refused unless it is sticky (as the system's
// temporary directory is): there the file is the user's alone.
TEST(DemuxCache, AnotherUsersDirectoryOnlyWhenSticky)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a directory of another user needs root";
    struct Case {
        mode_t mode;
        bool accepted;
    } cases[] = {{0777, false}, {0755, false}, {01777, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        CacheEnv env;
        std::string dir = env.tmp.path + "/theirs";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
        env.set("demuxer-cache-dir", dir.c_str());
        env.set("demuxer-cache-unlink-files", "whendone");
        demux_cache *cache = demux_cache_create(env.global, env.global->log);
        EXPECT_EQ(cache != nullptr, c.accepted) << env.log_text();
        EXPECT_EQ(env.logged("is not owned by the user"), !c.accepted);
        EXPECT_EQ(env.logged("Failed to create cache temporary file."), !c.accepted);
        if (cache) {
            struct stat st;
            ASSERT_EQ(lstat(demux_cache_get_path(cache), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_uid, geteuid());
            demux_packet *dp = make_packet(100, 0, {});
            EXPECT_EQ(demux_cache_write(cache, dp), 0);
            free_demux_packet(dp);
            ta_free(cache);
        }
        EXPECT_TRUE(cache_files(dir).empty());
    }
}

// Runs in a child process: the file size limit cuts a write short.
static int short_write_child(CacheEnv &env)
{
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {30000, 30000};
    if (setrlimit(RLIMIT_FSIZE, &lim))
        return 2;
    demux_cache *cache = env.create("immediate");
    if (!cache)
        return 3;
    demux_packet *big = make_packet(10000, AV_PKT_FLAG_KEY, {{4, 5, 6}});
    int64_t expect = 0, pos;
    while ((pos = demux_cache_write(cache, big)) >= 0) {
        if (pos != expect)
            return 4;
        expect = (int64_t)demux_cache_get_size(cache);
    }
    // Two records fit; the third was cut short and rolled back.
    if (expect != 2 * (12 + 10000 + 8 + 3) || (int64_t)demux_cache_get_size(cache) != expect)
        return 5;
    if (!env.logged("Could not write all data."))
        return 6;
    // The next record overwrites the partial one.
    demux_packet *small = make_packet(100, 0, {});
    if (demux_cache_write(cache, small) != expect)
        return 7;
    demux_packet *a = demux_cache_read(cache, 0), *b = demux_cache_read(cache, (uint64_t)expect);
    bool same = a && b && a->len == big->len && !memcmp(a->buffer, big->buffer, big->len) &&
                b->len == small->len && !memcmp(b->buffer, small->buffer, small->len);
    return same ? 0 : 8;
}

TEST(DemuxCache, ShortWriteRollsBackFileSize)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CacheEnv env;
            _exit(short_write_child(env));
        },
        testing::ExitedWithCode(0), "");
}

// The packets a reader gets with the cache on equal those without it.
TEST(DemuxCache, FrontEndHandsOutEqualPackets)
{
    qov_test::TempDir media{"qov-cache-media"};
    std::string file = qov_test::make_av(media.path, "160x120", 25, 3);
    struct Got {
        int stream;
        double pts, dts;
        bool key;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> side; // type, size and data of each entry
    };
    auto side_of = [](AVPacket *av) {
        std::vector<uint8_t> res;
        for (int n = 0; n < av->side_data_elems; n++) {
            int32_t hdr[2] = {(int32_t)av->side_data[n].type, (int32_t)av->side_data[n].size};
            res.insert(res.end(), (uint8_t *)hdr, (uint8_t *)(hdr + 2));
            res.insert(res.end(), av->side_data[n].data, av->side_data[n].data + av->side_data[n].size);
        }
        return res;
    };
    std::vector<Got> runs[2];
    int64_t file_bytes[2] = {0, 0};
    for (int disk = 0; disk < 2; disk++) {
        CacheEnv env;
        env.set("cache", "yes");
        env.set("cache-on-disk", disk ? "yes" : "no");
        env.set("demuxer-cache-dir", env.tmp.path.c_str());
        ASSERT_NE(env.open_file(file), nullptr) << env.log_text();
        while (demux_packet *dp = demux_read_any_packet(env.d)) {
            EXPECT_FALSE(dp->is_cached);
            runs[disk].push_back({dp->stream, dp->pts, dp->dts, dp->keyframe,
                                  std::vector<uint8_t>(dp->buffer, dp->buffer + dp->len), side_of(dp->avpacket)});
            free_demux_packet(dp);
        }
        demux_reader_state st;
        demux_get_reader_state(env.d, &st);
        file_bytes[disk] = st.file_cache_bytes;
        EXPECT_FALSE(env.logged("Failed to create file cache.")) << env.log_text();
        env.close();
        EXPECT_TRUE(cache_files(env.tmp.path).empty());
    }
    EXPECT_EQ(file_bytes[0], -1);
    size_t payload = 0;
    for (const Got &g : runs[0])
        payload += g.bytes.size() + g.side.size();
    // Every payload went through the file: each record is 12 bytes, the
    // payload and the side data entries.
    EXPECT_EQ(file_bytes[1], (int64_t)(payload + 12 * runs[0].size()));
    ASSERT_EQ(runs[0].size(), runs[1].size());
    ASSERT_GT(runs[0].size(), 50u);
    for (size_t n = 0; n < runs[0].size(); n++) {
        const Got &a = runs[0][n], &b = runs[1][n];
        EXPECT_EQ(a.stream, b.stream) << n;
        EXPECT_EQ(a.pts, b.pts) << n;
        EXPECT_EQ(a.dts, b.dts) << n;
        EXPECT_EQ(a.key, b.key) << n;
        EXPECT_TRUE(a.bytes == b.bytes) << n;
        EXPECT_TRUE(a.side == b.side) << n;
    }
}
