// The output's disk caches: object file naming, saving and loading, and
// pruning by last access on files the test makes.
#include "video/out/gpu_next/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <string>

#include "qrb_test/temp_dir.h"
#include "video/out/gpu_next/test/config_env.h"

namespace {

class GpuNextCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache_init(&cache_, talloc_, env_.capture.log, env_.global, "shader", 134217728,
                               (dir_ / "sub/dir").c_str()));
    }
    void TearDown() override { ta_free(talloc_); }
    // A file of `size` bytes in the cache directory last used `age` s ago.
    std::string make_file(const std::string &name, size_t size, int64_t age)
    {
        std::string path = dir_.write("sub/dir/" + name, std::string(size, 'x'));
        struct timeval tv[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
        EXPECT_EQ(utimes(path.c_str(), tv), 0);
        return path;
    }
    static bool exists(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    gpu_next_test::ConfigEnv env_;
    qov_test::LogCapture &capture_ = env_.capture;
    void *talloc_ = ta_xnew_context(nullptr);
    qrb_test::TempDir dir_{"qov-gpu-next-cache"};
    struct gpu_next_cache cache_;
};

TEST_F(GpuNextCache, ObjectsAreFilesNamedByCacheAndKey)
{
    EXPECT_TRUE(exists(dir_ / "sub/dir"));
    std::string path = std::string(cache_.dir) + "/shader_00000000deadbeef";
    cache_save_obj(&cache_, 0xdeadbeef, "four", 4);
    EXPECT_EQ(qrb_test::read_file(path), "four");
    std::string log = capture_.text();
    EXPECT_NE(log.find("debug: cache_save_obj: key(deadbeef), size(4), save time("), std::string::npos) << log;
    // A file of equal size is left alone.
    cache_save_obj(&cache_, 0xdeadbeef, "FOUR", 4);
    EXPECT_EQ(qrb_test::read_file(path), "four");
    EXPECT_EQ(capture_.text(), "debug: cache_save_obj: key(deadbeef), size(4)\n");
    cache_save_obj(&cache_, 0xdeadbeef, "longer", 6);
    struct bstr data = cache_load_obj(&cache_, talloc_, 0xdeadbeef);
    EXPECT_EQ(std::string(data.start ? (const char *)data.start : "", data.len), "longer");
    EXPECT_NE(capture_.text().find("cache_load_obj: key(deadbeef), size(6), load time("), std::string::npos);
    // No data: the file goes.
    cache_save_obj(&cache_, 0xdeadbeef, nullptr, 0);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(cache_load_obj(&cache_, talloc_, 0xdeadbeef).len, 0u);
}

TEST_F(GpuNextCache, PruningRemovesOnlyOldFilesBeyondTheLimit)
{
    struct {
        size_t limit;
        bool old_removed;
    } cases[] = {{1000, false}, {150, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        std::string fresh = make_file("shader_0000000000000001", 100, 0);
        std::string young = make_file("shader_0000000000000002", 100, kCacheKeepSeconds - 100);
        std::string old1 = make_file("shader_0000000000000003", 100, kCacheKeepSeconds + 100);
        std::string old2 = make_file("shader_0000000000000004", 100, 3 * kCacheKeepSeconds);
        std::string other = make_file("icc_0000000000000005", 100, 3 * kCacheKeepSeconds);
        std::string short_name = make_file("shader_00000005", 100, 3 * kCacheKeepSeconds);
        struct gpu_next_cache cache = cache_;
        cache.size_limit = c.limit;
        capture_.entries();
        cache_uninit(&cache);
        EXPECT_TRUE(exists(fresh));
        EXPECT_TRUE(exists(young));
        EXPECT_EQ(exists(old1), !c.old_removed);
        EXPECT_EQ(exists(old2), !c.old_removed);
        EXPECT_TRUE(exists(other));
        EXPECT_TRUE(exists(short_name));
        std::string log = capture_.text();
        EXPECT_EQ(log.find("Removing ") != std::string::npos, c.old_removed) << log;
        if (c.old_removed) {
            EXPECT_NE(log.find("v: Removing " + old1 + " | size:       100 bytes | last used:"), std::string::npos)
                << log;
        }
    }
}

} // namespace
