#include "video/out/opengl/function_groups.h"

#include "video/out/opengl/common.h"

#define FN(name) {offsetof(GL, name), "gl" #name}
#define FN_NAMED(field, name) {offsetof(GL, field), name}

const std::vector<gl_function_group> gl_function_groups = {
    // 0
    {.ver_core = 210, .ver_es = 200, .functions = {
        FN(ActiveTexture), FN(AttachShader), FN(BindAttribLocation), FN(BindBuffer), FN(BindTexture),
        FN(BlendFuncSeparate), FN(BufferData), FN(BufferSubData), FN(Clear), FN(ClearColor),
        FN(CompileShader), FN(CreateProgram), FN(CreateShader), FN(DeleteBuffers), FN(DeleteProgram),
        FN(DeleteShader), FN(DeleteTextures), FN(Disable), FN(DisableVertexAttribArray), FN(DrawArrays),
        FN(Enable), FN(EnableVertexAttribArray), FN(Finish), FN(Flush), FN(GenBuffers), FN(GenTextures),
        FN(GetAttribLocation), FN(GetError), FN(GetIntegerv), FN(GetProgramInfoLog), FN(GetProgramiv),
        FN(GetShaderInfoLog), FN(GetShaderiv), FN(GetString), FN(GetUniformLocation), FN(LinkProgram),
        FN(PixelStorei), FN(ReadPixels), FN(Scissor), FN(ShaderSource), FN(TexImage2D), FN(TexParameteri),
        FN(TexSubImage2D), FN(Uniform1f), FN(Uniform2f), FN(Uniform3f), FN(Uniform1i), FN(UniformMatrix2fv),
        FN(UniformMatrix3fv), FN(UseProgram), FN(VertexAttribPointer), FN(Viewport)}},
    // 1
    {.ver_core = 210, .provides = QVGL_CAP_1D_TEX | QVGL_CAP_ROW_LENGTH, .functions = {
        FN(DrawBuffer), FN(GetTexLevelParameteriv), FN(ReadBuffer), FN(TexImage1D), FN(UnmapBuffer)}},
    // 2
    {.ver_exclude = 300, .ver_es_exclude = 300, .extension = "GL_ARB_map_buffer_range",
     .functions = {FN(MapBufferRange)}},
    // 3
    {.ver_core = 300, .ver_es = 300, .functions = {
        FN(BindBufferBase), FN(BlitFramebuffer), FN(GetStringi), FN(MapBufferRange), FN(ReadBuffer),
        FN(UnmapBuffer)}},
    // 4
    {.ver_es = 310, .functions = {FN(GetTexLevelParameteriv)}},
    // 5
    {.ver_core = 210, .ver_es = 300, .provides = QVGL_CAP_3D_TEX, .functions = {FN(TexImage3D)}},
    // 6
    {.ver_core = 110, .ver_es = 300, .extension = "GL_EXT_unpack_subimage", .provides = QVGL_CAP_ROW_LENGTH},
    // 7
    {.ver_core = 300, .ver_es = 200, .extension = "GL_ARB_framebuffer_object", .provides = QVGL_CAP_FB,
     .functions = {FN(BindFramebuffer), FN(GenFramebuffers), FN(DeleteFramebuffers), FN(CheckFramebufferStatus),
                   FN(FramebufferTexture2D), FN(GetFramebufferAttachmentParameteriv)}},
    // 8
    {.ver_core = 300, .ver_es = 300, .extension = "GL_ARB_vertex_array_object", .provides = QVGL_CAP_VAO,
     .functions = {FN(GenVertexArrays), FN(BindVertexArray), FN(DeleteVertexArrays)}},
    // 9, 10
    {.ver_core = 300, .ver_es = 300, .extension = "GL_ARB_texture_rg", .provides = QVGL_CAP_TEX_RG},
    {.ver_core = 300, .ver_es = 300, .extension = "GL_EXT_texture_rg", .provides = QVGL_CAP_TEX_RG},
    // 11, 12, 13
    {.ver_exclude = 1, .extension = "GL_EXT_texture_norm16", .provides = QVGL_CAP_EXT16},
    {.ver_exclude = 300, .ver_es_exclude = 1, .extension = "GL_ARB_texture_float", .provides = QVGL_CAP_ARB_FLOAT},
    {.ver_exclude = 1, .ver_es_exclude = 320, .extension = "GL_EXT_color_buffer_half_float",
     .provides = QVGL_CAP_EXT_CR_HFLOAT},
    // 14
    {.ver_core = 320, .ver_es = 300, .extension = "GL_ARB_sync",
     .functions = {FN(FenceSync), FN(ClientWaitSync), FN(DeleteSync)}},
    // 15
    {.ver_core = 330, .extension = "GL_ARB_timer_query", .functions = {
        FN(GenQueries), FN(DeleteQueries), FN(BeginQuery), FN(EndQuery), FN(QueryCounter), FN(IsQuery),
        FN(GetQueryObjectiv), FN(GetQueryObjecti64v), FN(GetQueryObjectuiv), FN(GetQueryObjectui64v)}},
    // 16
    {.extension = "GL_EXT_disjoint_timer_query", .functions = {
        FN_NAMED(GenQueries, "glGenQueriesEXT"), FN_NAMED(DeleteQueries, "glDeleteQueriesEXT"),
        FN_NAMED(BeginQuery, "glBeginQueryEXT"), FN_NAMED(EndQuery, "glEndQueryEXT"),
        FN_NAMED(QueryCounter, "glQueryCounterEXT"), FN_NAMED(IsQuery, "glIsQueryEXT"),
        FN_NAMED(GetQueryObjectiv, "glGetQueryObjectivEXT"), FN_NAMED(GetQueryObjecti64v, "glGetQueryObjecti64vEXT"),
        FN_NAMED(GetQueryObjectuiv, "glGetQueryObjectuivEXT"),
        FN_NAMED(GetQueryObjectui64v, "glGetQueryObjectui64vEXT")}},
    // 17, 18
    {.ver_core = 430, .extension = "GL_ARB_invalidate_subdata", .functions = {FN(InvalidateTexImage)}},
    {.ver_core = 430, .ver_es = 300, .functions = {FN(InvalidateFramebuffer)}},
    // 19
    {.ver_core = 410, .ver_es = 300, .extension = "GL_ARB_get_program_binary",
     .functions = {FN(GetProgramBinary), FN(ProgramBinary)}},
    // 20, 21
    {.ver_core = 440, .extension = "GL_ARB_buffer_storage", .functions = {FN(BufferStorage)}},
    {.extension = "GL_EXT_buffer_storage", .functions = {FN_NAMED(BufferStorage, "glBufferStorageEXT")}},
    // 22
    {.ver_core = 420, .ver_es = 310, .extension = "GL_ARB_shader_image_load_store",
     .functions = {FN(BindImageTexture), FN(MemoryBarrier)}},
    // 23, 24
    {.ver_core = 310, .ver_es = 300, .extension = "GL_ARB_uniform_buffer_object", .provides = QVGL_CAP_UBO},
    {.ver_core = 430, .ver_es = 310, .extension = "GL_ARB_shader_storage_buffer_object", .provides = QVGL_CAP_SSBO},
    // 25, 26
    {.ver_core = 430, .ver_es = 310, .extension = "GL_ARB_compute_shader", .functions = {FN(DispatchCompute)}},
    {.ver_core = 430, .extension = "GL_ARB_arrays_of_arrays", .provides = QVGL_CAP_NESTED_ARRAY},
    // 27, 28, 29, 30
    {.extension = "GLX_SGI_swap_control", .functions = {FN_NAMED(SwapInterval, "glXSwapIntervalSGI")}},
    {.extension = "GLX_MESA_swap_control", .functions = {FN_NAMED(SwapInterval, "glXSwapIntervalMESA")}},
    {.extension = "WGL_EXT_swap_control", .functions = {FN_NAMED(SwapInterval, "wglSwapIntervalEXT")}},
    {.extension = "GLX_SGI_video_sync", .functions = {FN_NAMED(GetVideoSync, "glXGetVideoSyncSGI"),
                                                      FN_NAMED(WaitVideoSync, "glXWaitVideoSyncSGI")}},
    // 31
    {.extension = "GL_NV_vdpau_interop", .provides = QVGL_CAP_VDPAU, .functions = {
        FN(VDPAUInitNV), FN(VDPAUFiniNV), FN(VDPAURegisterOutputSurfaceNV), FN(VDPAURegisterVideoSurfaceNV),
        FN(VDPAUUnregisterSurfaceNV), FN(VDPAUSurfaceAccessNV), FN(VDPAUMapSurfacesNV), FN(VDPAUUnmapSurfacesNV)}},
    // 32
    {.extension = "GL_APPLE_rgb_422", .provides = QVGL_CAP_APPLE_RGB_422},
    // 33, 34
    {.ver_core = 430, .extension = "GL_ARB_debug_output", .provides = QVGL_CAP_DEBUG,
     .functions = {FN(DebugMessageCallback)}},
    {.ver_es = 320, .extension = "GL_KHR_debug", .provides = QVGL_CAP_DEBUG, .functions = {FN(DebugMessageCallback)}},
    // 35
    {.extension = "GL_ANGLE_translated_shader_source", .functions = {FN(GetTranslatedShaderSourceANGLE)}},
};
