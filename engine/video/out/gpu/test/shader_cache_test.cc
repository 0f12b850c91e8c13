// The shader cache on a Mesa desktop context: one compile per distinct
// text, unchanged uniforms not resent, the flush at 257 keys, storage-buffer
// declarations that do not pile up over passes, and program binaries on
// disk, read by a second process and refused when untrusted.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "qrb_test/process.h"
#include "qrb_test/temp_dir.h"
#include "video/out/gpu/shader_cache.h"
#include "video/out/opengl/test/ra_gl_fixture.h"

namespace {

class ShaderCache : public gl_test::RaGlTest {
protected:
    void SetUp() override
    {
        capture_.~LogCapture();
        new (&capture_) qov_test::LogCapture(QV_MSGL_TRACE);
        RaGlTest::SetUp();
        struct ra_tex_params p = {.dimensions = 2, .w = 4, .h = 4, .d = 1,
                                  .format = ra_find_named_format(ra_, "rgba8"), .render_dst = true,
                                  .downloadable = true};
        target_ = ra_tex_create(ra_, &p);
        ASSERT_TRUE(target_);
        sc_ = gl_sc_create(ra_, &capture_.global, capture_.log);
    }
    void TearDown() override
    {
        gl_sc_destroy(sc_);
        ra_tex_free(ra_, &target_);
        RaGlTest::TearDown();
    }

    // One pass drawing `constant` plus the uniform "gain".
    void draw(float constant, float gain)
    {
        gl_sc_addf(sc_, "color = vec4(%f * gain, 0.0, 0.0, 1.0);\n", constant);
        gl_sc_uniform_f(sc_, "gain", gain);
        static const struct ra_renderpass_input position = {.name = "position", .type = RA_VARTYPE_FLOAT,
                                                            .dim_v = 2, .dim_m = 1};
        float quad[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
        gl_sc_dispatch_draw(sc_, target_, false, &position, 1, 8, quad, 6);
    }

    static int count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            n++;
        return n;
    }

    struct ra_tex *target_ = nullptr;
    struct gl_shader_cache *sc_ = nullptr;
};

TEST_F(ShaderCache, IdenticalPassesCompileOnceAndUnchangedUniformsAreNotResent)
{
    capture_.text();
    draw(0.5f, 1.0f);
    draw(0.5f, 1.0f);
    draw(0.5f, 0.25f);
    std::string log = capture_.text();
    EXPECT_EQ(count(log, "fragment shader source:"), 1) << log;
    EXPECT_EQ(count(log, "uniform 'gain'"), 2) << log;
    EXPECT_FALSE(gl_sc_error_state(sc_));
    draw(0.75f, 0.25f);  // another text: another pass, its own first value
    log = capture_.text();
    EXPECT_EQ(count(log, "fragment shader source:"), 1);
    EXPECT_EQ(count(log, "uniform 'gain'"), 1);
}

// A storage buffer is declared on every frame while peak detection is on:
// its format text must go with the pass, not stay with the cache.
TEST_F(ShaderCache, StorageBufferFormatsGoWithTheirPass)
{
    if (!(ra_->caps & RA_CAP_BUF_RW))
        GTEST_SKIP() << "no storage buffers";
    struct ra_buf_params bp = {.type = RA_BUF_TYPE_SHADER_STORAGE, .size = 64};
    struct ra_buf *buf = ra_buf_create(ra_, &bp);
    ASSERT_TRUE(buf);
    auto passes = [&](int n) {
        for (int i = 0; i < n; i++) {
            // Declared twice in one pass: the second replaces the first.
            gl_sc_ssbo(sc_, "peak", buf, "uint frame_sum[%d];", 16);
            gl_sc_ssbo(sc_, "peak", buf, "uint frame_sum[%d]; uint frame_max[%d];", 16, 16);
            gl_sc_reset(sc_);
        }
    };
    passes(10);
    size_t before = mallinfo2().uordblks;
    passes(4000);
    size_t after = mallinfo2().uordblks;
    // Two texts of 60 bytes and more per pass if kept: well over 400 kB.
    EXPECT_LT(after, before + 64 * 1024) << "grew by " << (after - before) << " bytes";
    ra_buf_free(ra_, &buf);
}

TEST_F(ShaderCache, TheKeyAfter256FlushesTheCache)
{
#if defined(__SANITIZE_THREAD__)
    // Mesa's shader compiler (LLVM) holds more locks at once after a few
    // hundred compiles than ThreadSanitizer's deadlock detector can track,
    // which stops the program inside the library.
    GTEST_SKIP() << "too many compiles for ThreadSanitizer's lock tracking";
#endif
    for (int n = 0; n < 256; n++)
        draw(n / 256.0f, 1.0f);
    EXPECT_EQ(count(capture_.text(), "flushing shader cache"), 0);
    draw(2.0f, 1.0f);
    EXPECT_EQ(count(capture_.text(), "flushing shader cache"), 1);
    draw(0.0f, 1.0f);  // flushed, so compiled again
    EXPECT_EQ(count(capture_.text(), "fragment shader source:"), 1);
}

std::string only_file(const std::string &dir)
{
    std::string found;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        found = e.path();
    return found;
}

// Run in a child process by the test below, with the directory in QOV_TEST_SC_DIR.
TEST_F(ShaderCache, ChildRun)
{
    const char *dir = getenv("QOV_TEST_SC_DIR");
    if (!dir)
        GTEST_SKIP() << "run by DiskCache tests in a child process";
    gl_sc_set_cache_dir(sc_, dir);
    draw(0.5f, 1.0f);
    printf("%s", capture_.text().c_str());
}

struct DiskRun {
    bool tried, loaded, compiled;
};

DiskRun child_run(const std::string &dir)
{
    qrb_test::ProcessResult r = qrb_test::run_process(
        {"/proc/self/exe", "--gtest_filter=ShaderCache.ChildRun"}, {"QOV_TEST_SC_DIR=" + dir});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return {r.out.find("Trying to load shader from disk...") != std::string::npos,
            r.out.find("Loading binary program succeeded.") != std::string::npos,
            r.out.find("fragment shader source:") != std::string::npos};
}

TEST(ShaderCacheDisk, ASecondProcessLoadsTheBinaryAndUntrustedFilesAreIgnored)
{
    qrb_test::TempDir tmp("qov-sc");
    std::string dir = tmp / "cache/shaders";
    DiskRun first = child_run(dir);
    EXPECT_TRUE(first.compiled);
    EXPECT_FALSE(first.tried) << "no file to load yet";
    EXPECT_FALSE(first.loaded);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the cache directory is the user's only";
    std::string file = only_file(dir);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::string(file).substr(file.rfind('/') + 1).size(), 64u);

    DiskRun second = child_run(dir);
    EXPECT_TRUE(second.tried);
    EXPECT_TRUE(second.loaded);
    EXPECT_FALSE(second.compiled);

    struct Case {
        const char *what;
        void (*spoil)(const std::string &file);
    } cases[] = {
        {"group-writable", [](const std::string &f) { chmod(f.c_str(), 0620); }},
        {"world-writable", [](const std::string &f) { chmod(f.c_str(), 0602); }},
        {"corrupted header", [](const std::string &f) {
             std::fstream s(f, std::ios::in | std::ios::out | std::ios::binary);
             s.write("QOV", 3);
         }},
        {"foreign-owned", [](const std::string &f) {
             if (chown(f.c_str(), 65534, 65534) != 0)
                 perror("chown");
         }},
    };
    for (const Case &c : cases) {
        if (std::string(c.what) == "foreign-owned" && geteuid() != 0) {
            printf("foreign-owned file: skipped (needs root to give a file away)\n");
            continue;
        }
        c.spoil(file);
        DiskRun run = child_run(dir);
        EXPECT_FALSE(run.loaded) << c.what;
        EXPECT_TRUE(run.compiled) << c.what;
        // Rewritten as the user's own, private file, which loads again.
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
        EXPECT_EQ(st.st_uid, geteuid()) << c.what;
        EXPECT_TRUE(child_run(dir).loaded) << c.what;
    }
}

}  // namespace
