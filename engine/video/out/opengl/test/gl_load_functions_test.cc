// Filling the OpenGL function table from a stub lookup that plays contexts
// of several kinds, and from a real Mesa context through EGL.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "test/support/log_capture.h"
#include "video/out/opengl/test/egl_context.h"
#include "video/out/opengl/common.h"

namespace {

// A context as its strings and entry points show it.
struct StubContext {
    const char *version;
    const char *vendor = "Mesa";
    const char *renderer = "Some GPU";
    const char *glsl = nullptr;
    std::vector<std::string> extensions = {};
    std::set<std::string> missing = {};  // entry points it lacks
};

const StubContext *current;
std::string joined_extensions;
std::vector<std::string> lookups;

const GLubyte *APIENTRY stub_get_string(GLenum name)
{
    const char *s = nullptr;
    switch (name) {
    case GL_VERSION: s = current->version; break;
    case GL_VENDOR: s = current->vendor; break;
    case GL_RENDERER: s = current->renderer; break;
    case GL_SHADING_LANGUAGE_VERSION: s = current->glsl; break;
    case GL_EXTENSIONS: s = joined_extensions.c_str(); break;
    }
    return reinterpret_cast<const GLubyte *>(s);
}

const GLubyte *APIENTRY stub_get_stringi(GLenum, GLuint i)
{
    return reinterpret_cast<const GLubyte *>(current->extensions.at(i).c_str());
}

void APIENTRY stub_get_integerv(GLenum name, GLint *v)
{
    if (name == GL_NUM_EXTENSIONS)
        *v = static_cast<GLint>(current->extensions.size());
}

void APIENTRY stub_other() {}

void *stub_lookup(void *ctx, const char *name)
{
    auto *stub = static_cast<const StubContext *>(ctx);
    lookups.push_back(name);
    if (stub->missing.count(name))
        return nullptr;
    std::string n = name;
    if (n == "glGetString")
        return reinterpret_cast<void *>(stub_get_string);
    if (n == "glGetStringi")
        return reinterpret_cast<void *>(stub_get_stringi);
    if (n == "glGetIntegerv")
        return reinterpret_cast<void *>(stub_get_integerv);
    return reinterpret_cast<void *>(stub_other);
}

struct Loaded {
    GL gl{};
    std::string log;
    ~Loaded() { ta_free(gl.extensions); }
};

void load(const StubContext &stub, Loaded &out, const char *ext2 = nullptr)
{
    current = &stub;
    joined_extensions.clear();
    for (const std::string &e : stub.extensions)
        joined_extensions += (joined_extensions.empty() ? "" : " ") + e;
    lookups.clear();
    qov_test::LogCapture capture;
    qvgl_load_functions2(&out.gl, stub_lookup, const_cast<StubContext *>(&stub), ext2, capture.log);
    out.log = capture.text();
}

struct LoadCase {
    const char *what;
    StubContext stub;
    int version, es, glsl;
    int caps_set, caps_clear;  // bits that must be set / clear
    bool program_binary, compute;
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, VersionGlslCapsAndGroups)
{
    const LoadCase &c = GetParam();
    Loaded l;
    load(c.stub, l);
    EXPECT_EQ(l.gl.version, c.version) << l.log;
    EXPECT_EQ(l.gl.es, c.es);
    EXPECT_EQ(l.gl.glsl_version, c.glsl);
    EXPECT_EQ(l.gl.qvgl_caps & c.caps_set, c.caps_set) << std::hex << l.gl.qvgl_caps;
    EXPECT_EQ(l.gl.qvgl_caps & c.caps_clear, 0) << std::hex << l.gl.qvgl_caps;
    EXPECT_EQ(l.gl.ProgramBinary != nullptr, c.program_binary);
    EXPECT_EQ(l.gl.DispatchCompute != nullptr, c.compute);
    EXPECT_NE(l.gl.BindFramebuffer, nullptr);
}

const LoadCase kLoadCases[] = {
    {"es32", {.version = "OpenGL ES 3.2 Mesa 22.3.6", .extensions = {"GL_EXT_texture_norm16", "GL_KHR_debug"}},
     0, 320, 320, QVGL_CAP_FB | QVGL_CAP_SSBO | QVGL_CAP_COMPUTE_SHADER | QVGL_CAP_DEBUG | QVGL_CAP_EXT16,
     QVGL_CAP_1D_TEX | QVGL_CAP_EXT_CR_HFLOAT, true, true},
    {"desktop41", {.version = "4.1 NVIDIA 123.45", .vendor = "NVIDIA Corporation", .glsl = "4.10 NVIDIA"},
     410, 0, 410, QVGL_CAP_FB | QVGL_CAP_VAO | QVGL_CAP_1D_TEX | QVGL_CAP_ROW_LENGTH | QVGL_CAP_UBO,
     QVGL_CAP_SLOW_DR | QVGL_CAP_SW | QVGL_CAP_COMPUTE_SHADER | QVGL_CAP_SSBO, true, false},
    {"desktop41compute",
     {.version = "4.1 ATI", .vendor = "ATI Technologies Inc.", .glsl = "4.10",
      .extensions = {"GL_ARB_compute_shader", "GL_ARB_shader_image_load_store"}},
     410, 0, 410, QVGL_CAP_COMPUTE_SHADER, QVGL_CAP_SLOW_DR, true, true},
    {"desktop21float", {.version = "2.1 Mesa", .glsl = "1.20", .extensions = {"GL_ARB_texture_float"}},
     210, 0, 120, QVGL_CAP_ARB_FLOAT | QVGL_CAP_1D_TEX | QVGL_CAP_SLOW_DR, QVGL_CAP_FB | QVGL_CAP_TEX_RG, false,
     false},
    {"desktop30float", {.version = "3.0 Mesa", .glsl = "1.30", .extensions = {"GL_ARB_texture_float"}},
     300, 0, 130, QVGL_CAP_FB | QVGL_CAP_TEX_RG, QVGL_CAP_ARB_FLOAT, false, false},
    {"glsl460", {.version = "4.6.0 Mesa", .renderer = "llvmpipe (LLVM 15.0.6, 256 bits)", .glsl = "4.60"},
     460, 0, 440, QVGL_CAP_SW | QVGL_CAP_SLOW_DR | QVGL_CAP_COMPUTE_SHADER, 0, true, true},
    {"appleSoftware", {.version = "2.1 APPLE", .vendor = "Apple", .renderer = "Apple Software Renderer"},
     210, 0, 120, QVGL_CAP_SW | QVGL_CAP_SLOW_DR, 0, false, false},
    {"softpipe", {.version = "3.3", .vendor = "amd", .renderer = "softpipe", .glsl = "3.30"},
     330, 0, 330, QVGL_CAP_SW, QVGL_CAP_SLOW_DR, false, false},
    {"es20", {.version = "OpenGL ES 2.0", .renderer = "Mesa X11"},
     0, 200, 100, QVGL_CAP_SW | QVGL_CAP_FB, QVGL_CAP_VAO | QVGL_CAP_TEX_RG, false, false},
    {"debugPrefixOnly", {.version = "OpenGL ES 3.1", .renderer = "Software Rasterizer",
                         .extensions = {"GL_KHR_debugger", "GL_KHR_debug_x"}},
     0, 310, 310, QVGL_CAP_SW, QVGL_CAP_DEBUG, true, true},
};

INSTANTIATE_TEST_SUITE_P(GlLoad, LoadTable, ::testing::ValuesIn(kLoadCases),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(GlLoad, ExtensionsComeFromTheSingleStringOnEsAndFromEachEntryOnDesktop3)
{
    StubContext es{.version = "OpenGL ES 3.2", .extensions = {"GL_A", "GL_B"}};
    Loaded a;
    load(es, a, "GL_X");
    EXPECT_STREQ(a.gl.extensions, "GL_X GL_A GL_B");
    StubContext desktop{.version = "4.5 (Core Profile) Mesa", .glsl = "4.50", .extensions = {"GL_A", "GL_B"}};
    Loaded b;
    load(desktop, b);
    EXPECT_STREQ(b.gl.extensions, " GL_A GL_B");
    EXPECT_EQ(std::count(lookups.begin(), lookups.end(), "glGetStringi"), 2);  // once for extensions, once in group 3
}

TEST(GlLoad, FailuresLeaveNoVersionAndSayWhy)
{
    struct Failure {
        StubContext stub;
        const char *log;
    } cases[] = {
        {{.version = "4.5", .missing = {"glGetString"}}, "error: Can't load OpenGL functions.\n"},
        {{.version = nullptr}, "fatal: glGetString(GL_VERSION) returned NULL.\n"},
        {{.version = "OpenGL ES 1.1"}, "fatal: At least GLESv2 required.\n"},
        {{.version = "4.5", .missing = {"glGetStringi"}}, ""},
        {{.version = "garbage"}, ""},
        {{.version = "2.1", .missing = {"glViewport"}}, "error: GL 2.1 function glViewport not found.\n"},
        {{.version = "4.3", .missing = {"glDispatchCompute"}}, "error: GL 4.3 function glDispatchCompute not found.\n"},
    };
    for (const Failure &f : cases) {
        Loaded l;
        load(f.stub, l);
        EXPECT_EQ(l.gl.version, 0) << f.log;
        EXPECT_EQ(l.gl.es, 0);
        EXPECT_EQ(l.gl.qvgl_caps, 0);
        std::string problems;
        for (size_t at = 0; at < l.log.size();) {
            size_t end = l.log.find('\n', at) + 1;
            std::string line = l.log.substr(at, end - at);
            if (line.rfind("error: ", 0) == 0 || line.rfind("fatal: ", 0) == 0)
                problems += line;
            at = end;
        }
        EXPECT_EQ(problems, f.log) << (f.stub.version ? f.stub.version : "null version");
    }
}

TEST(GlLoad, AnExtensionLackingAnEntryPointIsDroppedWithAWarning)
{
    StubContext stub{.version = "3.3", .glsl = "3.30", .extensions = {"GL_ARB_buffer_storage", "GL_KHR_debug"},
                     .missing = {"glBufferStorage"}};
    Loaded l;
    load(stub, l);
    EXPECT_EQ(l.gl.version, 330);
    EXPECT_EQ(l.gl.BufferStorage, nullptr);
    EXPECT_NE(l.log.find("warn: Function glBufferStorage from extension GL_ARB_buffer_storage not found.\n"),
              std::string::npos)
        << l.log;
    // The other extension still loads.
    EXPECT_EQ(l.gl.qvgl_caps & QVGL_CAP_DEBUG, QVGL_CAP_DEBUG);
    EXPECT_NE(l.gl.DebugMessageCallback, nullptr);
    EXPECT_NE(l.log.find("v: Loaded extension GL_KHR_debug.\n"), std::string::npos);
}

TEST(GlLoad, WholeWordExtensionMatch)
{
    const struct {
        const char *list, *ext;
        bool found;
    } cases[] = {
        {nullptr, "GL_A", false},       {"", "GL_A", false},           {"GL_A", "GL_A", true},
        {" GL_A GL_B", "GL_B", true},   {" GL_AB", "GL_A", false},     {" XGL_A", "GL_A", false},
        {" GL_AB GL_A", "GL_A", true},  {" GL_A_x GL_B", "GL_A", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gl_check_extension(c.list, c.ext), c.found) << (c.list ? c.list : "null") << " / " << c.ext;
}

}  // namespace

namespace {

TEST(GlLoadReal, MesaDesktopContext)
{
    gl_test::EglContext context(false);
    ASSERT_TRUE(context.ok());
    Loaded l;
    qov_test::LogCapture capture;
    qvgl_load_functions2(&l.gl, gl_test::egl_get_proc, nullptr, nullptr, capture.log);
    EXPECT_EQ(l.gl.version, 450) << capture.text();
    EXPECT_EQ(l.gl.es, 0);
    EXPECT_EQ(l.gl.glsl_version, 440);  // 4.50, capped
    int expected = QVGL_CAP_SW | QVGL_CAP_SLOW_DR | QVGL_CAP_FB | QVGL_CAP_VAO | QVGL_CAP_TEX_RG | QVGL_CAP_UBO |
                   QVGL_CAP_SSBO | QVGL_CAP_COMPUTE_SHADER | QVGL_CAP_DEBUG | QVGL_CAP_ROW_LENGTH;
    EXPECT_EQ(l.gl.qvgl_caps & expected, expected) << std::hex << l.gl.qvgl_caps;
    EXPECT_TRUE(gl_check_extension(l.gl.extensions, "GL_ARB_timer_query"));
    ASSERT_NE(l.gl.GetString, nullptr);
    EXPECT_NE(std::string(reinterpret_cast<const char *>(l.gl.GetString(GL_RENDERER))).find("llvmpipe"),
              std::string::npos);
}

TEST(GlLoadReal, MesaEsContext)
{
    gl_test::EglContext context(true);
    ASSERT_TRUE(context.ok());
    Loaded l;
    qvgl_load_functions2(&l.gl, gl_test::egl_get_proc, nullptr, nullptr, nullptr);
    EXPECT_EQ(l.gl.version, 0);
    EXPECT_GE(l.gl.es, 300);
    EXPECT_EQ(l.gl.glsl_version, l.gl.es);
    EXPECT_EQ(l.gl.qvgl_caps & QVGL_CAP_SW, QVGL_CAP_SW);
    EXPECT_EQ(l.gl.qvgl_caps & QVGL_CAP_1D_TEX, 0);
}

}  // namespace
