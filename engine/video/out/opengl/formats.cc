#include "video/out/opengl/formats.h"

#define FMT(name, ifmt, fmt, type, flags) {name, ifmt, fmt, type, flags}
#define UB GL_UNSIGNED_BYTE
#define US GL_UNSIGNED_SHORT

const struct gl_format gl_formats[] = {
    FMT("r8", GL_R8, GL_RED, UB, F_CR | F_TF | F_GL3 | F_ES3 | F_GL2F),
    FMT("rg8", GL_RG8, GL_RG, UB, F_CR | F_TF | F_GL3 | F_ES3 | F_GL2F),
    FMT("rgb8", GL_RGB8, GL_RGB, UB, F_CR | F_TF | F_GL3 | F_ES3 | F_GL2F),
    FMT("rgba8", GL_RGBA8, GL_RGBA, UB, F_CR | F_TF | F_GL3 | F_ES3 | F_GL2F),
    FMT("r16", GL_R16, GL_RED, US, F_CR | F_TF | F_GL3 | F_GL2F | F_EXT16),
    FMT("rg16", GL_RG16, GL_RG, US, F_CR | F_TF | F_GL3 | F_GL2F | F_EXT16),
    FMT("rgb16", GL_RGB16, GL_RGB, US, F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("rgba16", GL_RGBA16, GL_RGBA, US, F_CR | F_TF | F_GL3 | F_GL2F | F_EXT16),
    FMT("rgb16", GL_RGB16, GL_RGB, US, F_TF | F_EXT16),

    FMT("l8", GL_LUMINANCE8, GL_LUMINANCE, UB, F_TF | F_GL2),
    FMT("la8", GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, UB, F_TF | F_GL2),
    FMT("rgb8", GL_RGB8, GL_RGB, UB, F_TF | F_GL2),
    FMT("rgba8", GL_RGBA8, GL_RGBA, UB, F_TF | F_GL2),
    FMT("l16", GL_LUMINANCE16, GL_LUMINANCE, US, F_TF | F_GL2),
    FMT("la16", GL_LUMINANCE16_ALPHA16, GL_LUMINANCE_ALPHA, US, F_TF | F_GL2),
    FMT("rgb16", GL_RGB16, GL_RGB, US, F_TF | F_GL2),
    FMT("rgba16", GL_RGBA16, GL_RGBA, US, F_TF | F_GL2),

    FMT("l", GL_LUMINANCE, GL_LUMINANCE, UB, F_CR | F_TF | F_ES3),
    FMT("la", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, UB, F_CR | F_TF | F_ES3),

    FMT("l", GL_LUMINANCE, GL_LUMINANCE, UB, F_TF | F_ES2),
    FMT("la", GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, UB, F_TF | F_ES2),
    FMT("rgb", GL_RGB, GL_RGB, UB, F_TF | F_ES2),
    FMT("rgba", GL_RGBA, GL_RGBA, UB, F_TF | F_ES2),

    FMT("r8ui", GL_R8UI, GL_RED_INTEGER, UB, F_CR | F_GL3 | F_ES3),
    FMT("rg8ui", GL_RG8UI, GL_RG_INTEGER, UB, F_CR | F_GL3 | F_ES3),
    FMT("rgb8ui", GL_RGB8UI, GL_RGB_INTEGER, UB, F_GL3 | F_ES3),
    FMT("rgba8ui", GL_RGBA8UI, GL_RGBA_INTEGER, UB, F_CR | F_GL3 | F_ES3),
    FMT("r16ui", GL_R16UI, GL_RED_INTEGER, US, F_CR | F_GL3 | F_ES3),
    FMT("rg16ui", GL_RG16UI, GL_RG_INTEGER, US, F_CR | F_GL3 | F_ES3),
    FMT("rgb16ui", GL_RGB16UI, GL_RGB_INTEGER, US, F_GL3 | F_ES3),
    FMT("rgba16ui", GL_RGBA16UI, GL_RGBA_INTEGER, US, F_CR | F_GL3 | F_ES3),

    FMT("r16f", GL_R16F, GL_RED, GL_FLOAT, F_F16 | F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("rg16f", GL_RG16F, GL_RG, GL_FLOAT, F_F16 | F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("rgb16f", GL_RGB16F, GL_RGB, GL_FLOAT, F_F16 | F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("rgba16f", GL_RGBA16F, GL_RGBA, GL_FLOAT, F_F16 | F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("r32f", GL_R32F, GL_RED, GL_FLOAT, F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("rg32f", GL_RG32F, GL_RG, GL_FLOAT, F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("rgb32f", GL_RGB32F, GL_RGB, GL_FLOAT, F_CR | F_TF | F_GL3 | F_GL2F),
    FMT("rgba32f", GL_RGBA32F, GL_RGBA, GL_FLOAT, F_CR | F_TF | F_GL3 | F_GL2F),

    FMT("r16f", GL_R16F, GL_RED, GL_FLOAT, F_F16 | F_TF | F_CR | F_EXTF16 | F_ES32),
    FMT("rg16f", GL_RG16F, GL_RG, GL_FLOAT, F_F16 | F_TF | F_CR | F_EXTF16 | F_ES32),
    FMT("rgb16f", GL_RGB16F, GL_RGB, GL_FLOAT, F_F16 | F_TF | F_EXTF16 | F_ES32),
    FMT("rgba16f", GL_RGBA16F, GL_RGBA, GL_FLOAT, F_F16 | F_TF | F_CR | F_EXTF16 | F_ES32),

    FMT("r16f", GL_R16F, GL_RED, GL_FLOAT, F_F16 | F_TF | F_ES3),
    FMT("rg16f", GL_RG16F, GL_RG, GL_FLOAT, F_F16 | F_TF | F_ES3),
    FMT("rgb16f", GL_RGB16F, GL_RGB, GL_FLOAT, F_F16 | F_TF | F_ES3),
    FMT("rgba16f", GL_RGBA16F, GL_RGBA, GL_FLOAT, F_F16 | F_TF | F_ES3),

    FMT("rgb10_a2", GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, F_CR | F_TF | F_GL3 | F_ES3),
    FMT("rgba12", GL_RGBA12, GL_RGBA, US, F_CR | F_TF | F_GL2 | F_GL3),
    FMT("rgb10", GL_RGB10, GL_RGB, US, F_CR | F_TF | F_GL2 | F_GL3),
    FMT("rgb565", GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, F_TF | F_GL2 | F_GL3),
    FMT("appleyp", GL_RGB, GL_RGB_422_APPLE, GL_UNSIGNED_SHORT_8_8_APPLE, F_TF | F_APPL),
    {},
};

int gl_format_feature_flags(GL *gl)
{
    int caps = gl->qvgl_caps;
    bool gl2f = (caps & QVGL_CAP_ARB_FLOAT) && (caps & QVGL_CAP_TEX_RG) && (caps & QVGL_CAP_FB);
    return (gl->version == 210 ? F_GL2 : 0) | (gl->version >= 300 ? F_GL3 : 0) | (gl->es == 200 ? F_ES2 : 0) |
           (gl->es >= 300 ? F_ES3 : 0) | (gl->es >= 320 ? F_ES32 : 0) | ((caps & QVGL_CAP_EXT16) ? F_EXT16 : 0) |
           (gl->es >= 300 && (caps & QVGL_CAP_EXT_CR_HFLOAT) ? F_EXTF16 : 0) |
           (gl->version == 210 && gl2f ? F_GL2F : 0) | ((caps & QVGL_CAP_APPLE_RGB_422) ? F_APPL : 0);
}

enum ra_ctype gl_format_type(const struct gl_format *format)
{
    if (!format)
        return RA_CTYPE_UNKNOWN;
    if (format->type == GL_FLOAT)
        return RA_CTYPE_FLOAT;
    if (gl_integer_format_to_base(format->format))
        return RA_CTYPE_UINT;
    return RA_CTYPE_UNORM;
}

GLenum gl_integer_format_to_base(GLenum format)
{
    switch (format) {
    case GL_RED_INTEGER: return GL_RED;
    case GL_RG_INTEGER: return GL_RG;
    case GL_RGB_INTEGER: return GL_RGB;
    case GL_RGBA_INTEGER: return GL_RGBA;
    }
    return 0;
}

int gl_component_size(GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE: return 1;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_FLOAT: return 4;
    }
    return 0;
}

int gl_format_components(GLenum format)
{
    switch (format) {
    case GL_RED:
    case GL_LUMINANCE:
    case GL_RED_INTEGER: return 1;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
    case GL_RG_INTEGER: return 2;
    case GL_RGB:
    case GL_RGB_INTEGER: return 3;
    case GL_RGBA:
    case GL_RGBA_INTEGER: return 4;
    }
    return 0;
}

int gl_bytes_per_pixel(GLenum format, GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_8_8_APPLE:
    case GL_UNSIGNED_SHORT_8_8_REV_APPLE: return 2;
    case GL_UNSIGNED_INT_2_10_10_10_REV: return 4;
    }
    return gl_format_components(format) * gl_component_size(type);
}
