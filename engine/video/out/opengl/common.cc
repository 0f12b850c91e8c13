// Filling the OpenGL function table: version and extension detection, the
// entry-point groups, capability bits, GLSL version, software renderers.
#include "video/out/opengl/common.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/out/opengl/function_groups.h"

namespace {

void **slot(GL *gl, const gl_function &fn)
{
    return reinterpret_cast<void **>(reinterpret_cast<char *>(gl) + fn.offset);
}

// Clears everything but the extension text, which the caller replaces.
void reset(GL *gl, const char *ext2, qvgl_get_proc_fn get_proc, void *proc_ctx)
{
    ta_free(gl->extensions);
    *gl = GL{};
    gl->extensions = ta_xstrdup(nullptr, ext2 ? ext2 : "");
    gl->get_proc = get_proc;
    gl->proc_ctx = proc_ctx;
}

void fail(GL *gl)
{
    gl->version = 0;
    gl->es = 0;
    gl->qvgl_caps = 0;
}

// Reads GL_VERSION into version or es; false when the context is unusable.
bool detect_version(GL *gl, struct qv_log *log)
{
    const char *text = reinterpret_cast<const char *>(gl->GetString(GL_VERSION));
    if (!text) {
        QV_FATAL(log, "glGetString(GL_VERSION) returned NULL.\n");
        return false;
    }
    QV_VERBOSE(log, "GL_VERSION='%s'\n", text);
    bool es = strncmp(text, "OpenGL ES ", 10) == 0;
    int major = 0, minor = 0;
    if (sscanf(es ? text + 10 : text, "%d.%d", &major, &minor) < 2)
        return false;
    int version = major * 100 + minor * 10;
    QV_VERBOSE(log, "Detected %s %d.%d.\n", es ? "GLES" : "desktop OpenGL", major, minor);
    if (!es) {
        gl->version = version;
        return true;
    }
    gl->es = version;
    if (gl->es < 200) {
        QV_FATAL(log, "At least GLESv2 required.\n");
        return false;
    }
    return true;
}

void log_strings(GL *gl, struct qv_log *log)
{
    const char *vendor = reinterpret_cast<const char *>(gl->GetString(GL_VENDOR));
    const char *renderer = reinterpret_cast<const char *>(gl->GetString(GL_RENDERER));
    const char *glsl = reinterpret_cast<const char *>(gl->GetString(GL_SHADING_LANGUAGE_VERSION));
    QV_VERBOSE(log, "GL_VENDOR='%s'\n", vendor ? vendor : "(null)");
    QV_VERBOSE(log, "GL_RENDERER='%s'\n", renderer ? renderer : "(null)");
    if (glsl)
        QV_VERBOSE(log, "GL_SHADING_LANGUAGE_VERSION='%s'\n", glsl);
}

void append_extension(GL *gl, const char *ext)
{
    if (!ta_asprintf_append(&gl->extensions, " %s", ext ? ext : ""))
        ta_oom_p(nullptr);
}

bool read_extensions(GL *gl, struct qv_log *log)
{
    if (gl->version >= 300) {
        auto get_stringi = reinterpret_cast<PFNGLGETSTRINGIPROC>(gl->get_proc(gl->proc_ctx, "glGetStringi"));
        auto get_integerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(gl->get_proc(gl->proc_ctx, "glGetIntegerv"));
        if (!get_stringi || !get_integerv)
            return false;
        GLint count = 0;
        get_integerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; i++) {
            const char *ext = reinterpret_cast<const char *>(get_stringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            append_extension(gl, ext);
        }
    } else {
        const char *ext = reinterpret_cast<const char *>(gl->GetString(GL_EXTENSIONS));
        append_extension(gl, ext);
    }
    QV_DBG(log, "Combined OpenGL extensions string:\n%s\n", gl->extensions);
    return true;
}

bool skipped(const GL *gl, const gl_function_group &group)
{
    return (gl->version && group.ver_exclude && gl->version >= group.ver_exclude) ||
           (gl->es && group.ver_es_exclude && gl->es >= group.ver_es_exclude);
}

// Loads one group; false when a required group lacks an entry point.
bool load_group(GL *gl, const gl_function_group &group, struct qv_log *log)
{
    if (skipped(gl, group))
        return true;
    int core = gl->es ? group.ver_es : group.ver_core;
    int have = gl->es ? gl->es : gl->version;
    bool required = core && have >= core;
    bool by_extension = !required && group.extension && gl_check_extension(gl->extensions, group.extension);
    if (!required && !by_extension)
        return true;
    qv_assert(group.functions.size() <= kMaxGroupFunctions);
    std::vector<void *> found;
    for (const gl_function &fn : group.functions) {
        void *ptr = gl->get_proc(gl->proc_ctx, fn.name);
        if (!ptr) {
            if (required) {
                QV_ERR(log, "GL %d.%d function %s not found.\n", core / 100, (core % 100) / 10, fn.name);
                return false;
            }
            QV_WARN(log, "Function %s from extension %s not found.\n", fn.name, group.extension);
            return true;
        }
        found.push_back(ptr);
    }
    for (size_t i = 0; i < found.size(); i++)
        *slot(gl, group.functions[i]) = found[i];
    gl->qvgl_caps |= group.provides;
    if (by_extension)
        QV_VERBOSE(log, "Loaded extension %s.\n", group.extension);
    return true;
}

int glsl_version(GL *gl)
{
    if (gl->es)
        return gl->es >= 300 ? gl->es : 100;
    int version = 120;
    const char *text = reinterpret_cast<const char *>(gl->GetString(GL_SHADING_LANGUAGE_VERSION));
    int major = 0, minor = 0;
    if (text && sscanf(text, "%d.%d", &major, &minor) == 2)
        version = major * 100 + minor;
    return version > 440 ? 440 : version;
}

bool software_renderer(const char *renderer)
{
    if (!renderer)
        return true;
    for (const char *name : {"Software Rasterizer", "Mesa X11", "Apple Software Renderer"})
        if (strcmp(renderer, name) == 0)
            return true;
    return strstr(renderer, "llvmpipe") || strstr(renderer, "softpipe");
}

bool fast_vendor(const char *vendor)
{
    if (!vendor)
        return false;
    for (const char *name : {"AMD", "NVIDIA Corporation", "ATI Technologies Inc."})
        if (strcasecmp(vendor, name) == 0)
            return true;
    return false;
}

void detect_renderer(GL *gl, struct qv_log *log)
{
    if (software_renderer(reinterpret_cast<const char *>(gl->GetString(GL_RENDERER)))) {
        gl->qvgl_caps |= QVGL_CAP_SW;
        QV_VERBOSE(log, "Detected suspected software renderer.\n");
    }
    if (!fast_vendor(reinterpret_cast<const char *>(gl->GetString(GL_VENDOR))))
        gl->qvgl_caps |= QVGL_CAP_SLOW_DR;
}

void *no_proc(void *, const char *)
{
    return nullptr;
}

void *call_lookup(void *ctx, const char *name)
{
    auto lookup = reinterpret_cast<void *(*)(const char *)>(ctx);
    return lookup(name);
}

}  // namespace

void qvgl_load_functions2(GL *gl, qvgl_get_proc_fn get_proc, void *proc_ctx, const char *ext2, struct qv_log *log)
{
    if (!log)
        log = qv_null_log;
    reset(gl, ext2, get_proc, proc_ctx);
    gl->GetString = reinterpret_cast<PFNGLGETSTRINGPROC>(get_proc(proc_ctx, "glGetString"));
    if (!gl->GetString) {
        QV_ERR(log, "Can't load OpenGL functions.\n");
        return fail(gl);
    }
    if (!detect_version(gl, log))
        return fail(gl);
    log_strings(gl, log);
    if (!read_extensions(gl, log))
        return fail(gl);
    for (const gl_function_group &group : gl_function_groups)
        if (!load_group(gl, group, log))
            return fail(gl);
    gl->glsl_version = glsl_version(gl);
    detect_renderer(gl, log);
    if (gl->DispatchCompute && gl->BindImageTexture)
        gl->qvgl_caps |= QVGL_CAP_COMPUTE_SHADER;
    if (!gl->BindFramebuffer)
        gl->BindFramebuffer = dummy_glBindFramebuffer;
}

void qvgl_load_functions(GL *gl, void *(*lookup)(const char *name), const char *ext2, struct qv_log *log)
{
    if (lookup)
        qvgl_load_functions2(gl, call_lookup, reinterpret_cast<void *>(lookup), ext2, log);
    else
        qvgl_load_functions2(gl, no_proc, nullptr, ext2, log);
}

bool gl_check_extension(const char *extensions, const char *ext)
{
    if (!extensions)
        return false;
    size_t len = strlen(ext);
    for (const char *p = extensions; (p = strstr(p, ext)); p++) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[len] == '\0' || p[len] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

void APIENTRY dummy_glBindFramebuffer(GLenum target, GLuint framebuffer)
{
    (void)target;
    qv_assert(framebuffer == 0);  // a context without framebuffer objects has only framebuffer 0
}
