// The OpenGL function table: filled from the embedding client's lookup
// function, with the context's version, extensions, capability bits and
// GLSL version.
#pragma once
#include <stdbool.h>

#include "video/out/opengl/gl_headers.h"

struct qv_log;

enum {
    QVGL_CAP_ROW_LENGTH = 1 << 4,       // GL_[UN]PACK_ROW_LENGTH
    QVGL_CAP_FB = 1 << 5,               // framebuffer objects
    QVGL_CAP_VAO = 1 << 6,              // vertex array objects
    QVGL_CAP_TEX_RG = 1 << 10,          // GL_RED and GL_RG formats
    QVGL_CAP_VDPAU = 1 << 11,           // GL_NV_vdpau_interop
    QVGL_CAP_APPLE_RGB_422 = 1 << 12,   // GL_APPLE_rgb_422
    QVGL_CAP_1D_TEX = 1 << 14,
    QVGL_CAP_3D_TEX = 1 << 15,
    QVGL_CAP_DEBUG = 1 << 16,
    QVGL_CAP_EXT16 = 1 << 18,           // GL_EXT_texture_norm16
    QVGL_CAP_ARB_FLOAT = 1 << 19,       // GL_ARB_texture_float
    QVGL_CAP_EXT_CR_HFLOAT = 1 << 20,   // GL_EXT_color_buffer_half_float
    QVGL_CAP_UBO = 1 << 21,
    QVGL_CAP_SSBO = 1 << 22,
    QVGL_CAP_COMPUTE_SHADER = 1 << 23,
    QVGL_CAP_NESTED_ARRAY = 1 << 24,    // GL_ARB_arrays_of_arrays
    QVGL_CAP_SLOW_DR = 1 << 29,         // direct rendering is presumed slow
    QVGL_CAP_SW = 1 << 30,              // suspected software renderer
};

typedef void *(*qvgl_get_proc_fn)(void *ctx, const char *name);

typedef struct GL GL;
struct GL {
    int version;       // desktop version * 100, 0 on ES
    int es;            // ES version * 100, 0 on desktop
    int glsl_version;  // GLSL version * 100
    char *extensions;  // each name preceded by one blank
    int qvgl_caps;
    bool debug_context;
    bool flipped;
    qvgl_get_proc_fn get_proc;
    void *proc_ctx;

    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLBINDTEXTUREPROC BindTexture;
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLBUFFERSUBDATAPROC BufferSubData;
    PFNGLCLEARPROC Clear;
    PFNGLCLEARCOLORPROC ClearColor;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLDELETETEXTURESPROC DeleteTextures;
    PFNGLDISABLEPROC Disable;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray;
    PFNGLDRAWARRAYSPROC DrawArrays;
    PFNGLENABLEPROC Enable;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
    PFNGLFINISHPROC Finish;
    PFNGLFLUSHPROC Flush;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLGENTEXTURESPROC GenTextures;
    PFNGLGETATTRIBLOCATIONPROC GetAttribLocation;
    PFNGLGETERRORPROC GetError;
    PFNGLGETINTEGERVPROC GetIntegerv;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSTRINGPROC GetString;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLPIXELSTOREIPROC PixelStorei;
    PFNGLREADPIXELSPROC ReadPixels;
    PFNGLSCISSORPROC Scissor;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLTEXIMAGE2DPROC TexImage2D;
    PFNGLTEXPARAMETERIPROC TexParameteri;
    PFNGLTEXSUBIMAGE2DPROC TexSubImage2D;
    PFNGLUNIFORM1FPROC Uniform1f;
    PFNGLUNIFORM2FPROC Uniform2f;
    PFNGLUNIFORM3FPROC Uniform3f;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLUNIFORMMATRIX2FVPROC UniformMatrix2fv;
    PFNGLUNIFORMMATRIX3FVPROC UniformMatrix3fv;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
    PFNGLVIEWPORTPROC Viewport;

    PFNGLDRAWBUFFERPROC DrawBuffer;
    PFNGLGETTEXLEVELPARAMETERIVPROC GetTexLevelParameteriv;
    PFNGLREADBUFFERPROC ReadBuffer;
    PFNGLTEXIMAGE1DPROC TexImage1D;
    PFNGLUNMAPBUFFERPROC UnmapBuffer;
    PFNGLMAPBUFFERRANGEPROC MapBufferRange;
    PFNGLBINDBUFFERBASEPROC BindBufferBase;
    PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;
    PFNGLGETSTRINGIPROC GetStringi;
    PFNGLTEXIMAGE3DPROC TexImage3D;

    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC GetFramebufferAttachmentParameteriv;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;

    PFNGLFENCESYNCPROC FenceSync;
    PFNGLCLIENTWAITSYNCPROC ClientWaitSync;
    PFNGLDELETESYNCPROC DeleteSync;

    PFNGLGENQUERIESPROC GenQueries;
    PFNGLDELETEQUERIESPROC DeleteQueries;
    PFNGLBEGINQUERYPROC BeginQuery;
    PFNGLENDQUERYPROC EndQuery;
    PFNGLQUERYCOUNTERPROC QueryCounter;
    PFNGLISQUERYPROC IsQuery;
    PFNGLGETQUERYOBJECTIVPROC GetQueryObjectiv;
    PFNGLGETQUERYOBJECTI64VPROC GetQueryObjecti64v;
    PFNGLGETQUERYOBJECTUIVPROC GetQueryObjectuiv;
    PFNGLGETQUERYOBJECTUI64VPROC GetQueryObjectui64v;

    PFNGLINVALIDATETEXIMAGEPROC InvalidateTexImage;
    PFNGLINVALIDATEFRAMEBUFFERPROC InvalidateFramebuffer;
    PFNGLGETPROGRAMBINARYPROC GetProgramBinary;
    PFNGLPROGRAMBINARYPROC ProgramBinary;
    PFNGLBUFFERSTORAGEPROC BufferStorage;
    PFNGLBINDIMAGETEXTUREPROC BindImageTexture;
    PFNGLMEMORYBARRIERPROC MemoryBarrier;
    PFNGLDISPATCHCOMPUTEPROC DispatchCompute;

    QVGL_SWAPINTERVALPROC SwapInterval;
    QVGL_GETVIDEOSYNCPROC GetVideoSync;
    QVGL_WAITVIDEOSYNCPROC WaitVideoSync;

    PFNGLVDPAUINITNVPROC VDPAUInitNV;
    PFNGLVDPAUFININVPROC VDPAUFiniNV;
    PFNGLVDPAUREGISTEROUTPUTSURFACENVPROC VDPAURegisterOutputSurfaceNV;
    PFNGLVDPAUREGISTERVIDEOSURFACENVPROC VDPAURegisterVideoSurfaceNV;
    PFNGLVDPAUUNREGISTERSURFACENVPROC VDPAUUnregisterSurfaceNV;
    PFNGLVDPAUSURFACEACCESSNVPROC VDPAUSurfaceAccessNV;
    PFNGLVDPAUMAPSURFACESNVPROC VDPAUMapSurfacesNV;
    PFNGLVDPAUUNMAPSURFACESNVPROC VDPAUUnmapSurfacesNV;

    PFNGLDEBUGMESSAGECALLBACKPROC DebugMessageCallback;
    PFNGLGETTRANSLATEDSHADERSOURCEANGLEPROC GetTranslatedShaderSourceANGLE;
};

// Fills `gl` through `get_proc` (extensions from `ext2` are added to those
// the context reports). Success: version or es non-zero afterwards.
void qvgl_load_functions2(GL *gl, qvgl_get_proc_fn get_proc, void *proc_ctx, const char *ext2, struct qv_log *log);
// The same for a lookup that takes only the name (null: every name is absent).
void qvgl_load_functions(GL *gl, void *(*lookup)(const char *name), const char *ext2, struct qv_log *log);
// Whether `ext` occurs in `extensions` as a whole word.
bool gl_check_extension(const char *extensions, const char *ext);
// Stands in for glBindFramebuffer when the context has none.
void APIENTRY dummy_glBindFramebuffer(GLenum target, GLuint framebuffer);
