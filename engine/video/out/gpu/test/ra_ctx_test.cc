// GPU context selection: the "gpu-context" and "gpu-api" lists (help,
// names refused), probing and named creation with only the placeholder and
// with the test context kind registered, and the libplacebo wrapper.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "options/m_option_obj_settings.h"
#include "sub/test/osd_env.h"
#include "video/out/gpu/context_pl.h"
#include "video/out/gpu/test/ra_ctx_egl.h"
#include "video/out/opengl/ra_gl.h"
#include "video/out/vo.h"

namespace {

using qov_test::OsdEnv;

// A bare video output record: what context creation reads and writes.
struct FakeVo {
    OsdEnv env;
    vo v = {};
    explicit FakeVo(bool probing = false)
    {
        v.log = env.global->log;
        v.global = env.global;
        v.probing = probing;
    }
    // Messages at verbose level and above so far, joined.
    std::string log()
    {
        std::string s;
        for (auto &e : env.entries()) {
            if (e.level <= QV_MSGL_V)
                s += e.text;
        }
        return s;
    }
    int set(const char *name, const char *value)
    {
        return m_config_set_option_cli(env.config, bstr0(name), bstr0(value), 0);
    }
    ~FakeVo() { ta_free(opts); }
    FakeVo(const FakeVo &) = delete;
    FakeVo &operator=(const FakeVo &) = delete;
    // The option group as set so far (kept until the next call).
    ra_ctx_opts configured()
    {
        ta_free(opts);
        opts = static_cast<ra_ctx_opts *>(qv_get_config_group(nullptr, env.global, &ra_ctx_conf));
        return *opts;
    }

private:
    ra_ctx_opts *opts = nullptr;
};

// A one-entry object list naming `name`.
struct NameList {
    m_obj_settings items[2] = {};
    explicit NameList(const char *name) { items[0].name = const_cast<char *>(name); }
};

bool has(const std::string &log, const char *text)
{
    return log.find(text) != std::string::npos;
}

TEST(GpuContextOptions, HelpAndRefusedNames)
{
    for (bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "with the test kind" : "placeholder only");
        std::unique_ptr<gpu_test::EglTestKind> kind;
        if (registered)
            kind = std::make_unique<gpu_test::EglTestKind>();
        FakeVo f;
        for (const char *opt : {"gpu-context", "gpu-api"}) {
            EXPECT_EQ(f.set(opt, "help"), OPT_EXIT) << opt;
            std::string log = f.log();
            EXPECT_TRUE(has(log, "Available GPU APIs and contexts:\n  auto auto\n")) << log;
            EXPECT_EQ(has(log, "  opengl egltest\n"), registered) << log;
            EXPECT_GE(f.set(opt, "auto"), 0) << opt;
            EXPECT_LT(f.set(opt, "vulkan"), 0) << opt;
            EXPECT_TRUE(has(f.log(), (std::string("Option ") + opt + ": 'vulkan' isn't supported.\n").c_str()));
        }
        EXPECT_EQ(f.set("gpu-context", "egltest") >= 0, registered);
        EXPECT_EQ(f.set("gpu-api", "opengl") >= 0, registered);
    }
}

TEST(GpuContextSelection, PlaceholderNeverInitialises)
{
    NameList other("x11egl");
    NameList named_auto("auto");
    struct Case {
        const char *what;
        bool vo_probing;
        m_obj_settings *list;
        bool probes; // the probing line and the placeholder tried
        bool fails_loudly;
    } cases[] = {
        {"defaults, named alone", false, nullptr, true, true},
        {"defaults, while probing", true, nullptr, true, false},
        {"auto named", false, named_auto.items, true, true},
        {"another name", false, other.items, false, true},
        {"another name, while probing", true, other.items, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeVo f(c.vo_probing);
        ra_ctx_opts opts = {.context_list = c.list};
        EXPECT_EQ(ra_ctx_create(&f.v, opts), nullptr);
        std::string log = f.log();
        EXPECT_EQ(has(log, "Probing for best GPU context.\n"), c.probes) << log;
        EXPECT_EQ(has(log, "Initializing GPU context 'auto'\n"), c.probes) << log;
        EXPECT_EQ(has(log, "Failed initializing any suitable GPU context!\n"), c.fails_loudly) << log;
        EXPECT_EQ(f.v.probing, c.vo_probing) << "the VO's flag is restored";
        EXPECT_EQ(f.v.context_name, nullptr);
    }
}

TEST(GpuContextSelection, TestKindByProbingAndByName)
{
    gpu_test::EglTestKind kind;
    NameList egl("egltest");
    NameList opengl("opengl");
    NameList vulkan("vulkan");
    struct Case {
        const char *what;
        ra_ctx_opts opts;
        bool tried; // the test kind's init was called
        bool created;
        bool probed;
    } cases[] = {
        // Probing refuses Mesa's software renderer unless it is allowed.
        {"probing, software refused", {}, true, false, true},
        {"probing, software allowed", {.allow_sw = true}, true, true, true},
        {"probing for opengl", {.allow_sw = true, .context_type_list = opengl.items}, true, true, true},
        {"probing for another API", {.allow_sw = true, .context_type_list = vulkan.items}, false, false, true},
        {"named", {.context_list = egl.items}, true, true, false},
        {"named with its API", {.context_list = egl.items, .context_type_list = opengl.items}, true, true, false},
        {"named with another API", {.context_list = egl.items, .context_type_list = vulkan.items}, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeVo f(true);
        ra_ctx *ctx = ra_ctx_create(&f.v, c.opts);
        std::string log = f.log();
        EXPECT_EQ(ctx != nullptr, c.created) << log;
        EXPECT_EQ(has(log, "Probing for best GPU context.\n"), c.probed) << log;
        EXPECT_EQ(has(log, "Initializing GPU context 'egltest'\n"), c.tried) << log;
        if (!ctx)
            continue;
        EXPECT_STREQ(f.v.context_name, "egltest");
        EXPECT_EQ(ctx->fns, &gpu_test::ra_ctx_egl_test);
        EXPECT_TRUE(ra_is_gl(ctx->ra));
        ASSERT_TRUE(ctx->swapchain);
        EXPECT_EQ(f.v.dwidth, 64);
        EXPECT_EQ(f.v.dheight, 48);
        ra_ctx_destroy(&ctx);
        EXPECT_EQ(ctx, nullptr);
    }
}

TEST(GpuContextSelection, ByNameAndThroughTheOptions)
{
    gpu_test::EglTestKind kind;
    FakeVo f;
    ASSERT_GE(f.set("gpu-context", "egltest"), 0);
    ASSERT_GE(f.set("gpu-api", "opengl"), 0);
    ra_ctx *ctx = ra_ctx_create(&f.v, f.configured());
    ASSERT_TRUE(ctx) << f.log();
    EXPECT_FALSE(has(f.log(), "Probing"));
    ra_ctx_destroy(&ctx);
    ra_ctx_destroy(&ctx); // a second destroy of the nulled pointer is harmless
    // By name: the configured options first, then none; "auto" never opens.
    ASSERT_GE(f.set("gpu-api", "auto"), 0);
    ctx = ra_ctx_create_by_name(&f.v, "egltest");
    EXPECT_TRUE(ctx);
    ra_ctx_destroy(&ctx);
    EXPECT_EQ(ra_ctx_create_by_name(&f.v, "auto"), nullptr);
}

TEST(GpuContextWrapper, NeverReturnsAContext)
{
    gpu_test::EglTestKind kind;
    NameList egl("egltest");
    struct Case {
        ra_ctx_opts opts;
        const char *message; // null: no engine context was made
        int level;
    } cases[] = {
        {{.context_list = egl.items}, "libplacebo was built without OpenGL support.\n", QV_MSGL_ERR},
        {{.allow_sw = true}, "libplacebo was built without OpenGL support.\n", QV_MSGL_V},
        {{}, nullptr, 0},
    };
    for (Case &c : cases) {
        FakeVo f(true);
        EXPECT_EQ(gpu_ctx_create(&f.v, &c.opts), nullptr);
        int level = -1;
        for (auto &e : f.env.entries()) {
            if (e.text == "libplacebo was built without OpenGL support.\n")
                level = e.level;
        }
        EXPECT_EQ(level, c.message ? c.level : -1);
    }
    gpu_ctx *none = nullptr;
    gpu_ctx_destroy(&none);
}

} // namespace
