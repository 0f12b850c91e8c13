// OpenGL texture formats: the table of rows with the context kinds that
// offer them, and the rules deriving type, components and sizes.
#pragma once
#include "video/out/gpu/ra.h"
#include "video/out/opengl/common.h"

enum {
    F_GL2 = 1 << 0,
    F_GL3 = 1 << 1,
    F_ES2 = 1 << 2,
    F_ES3 = 1 << 3,
    F_ES32 = 1 << 4,
    F_EXT16 = 1 << 5,
    F_EXTF16 = 1 << 6,
    F_GL2F = 1 << 7,
    F_APPL = 1 << 8,
    F_CR = 1 << 16,   // colour-renderable
    F_TF = 1 << 17,   // filterable with GL_LINEAR
    F_F16 = 1 << 18,  // kept as half float although uploaded as GL_FLOAT
};

#ifndef GL_RGB_422_APPLE
#define GL_RGB_422_APPLE 0x8A1F
#define GL_UNSIGNED_SHORT_8_8_APPLE 0x85BA
#define GL_UNSIGNED_SHORT_8_8_REV_APPLE 0x85BB
#endif
#ifndef GL_LUMINANCE8
#define GL_LUMINANCE8 0x8040
#define GL_LUMINANCE8_ALPHA8 0x8045
#define GL_LUMINANCE16 0x8042
#define GL_LUMINANCE16_ALPHA16 0x8048
#define GL_TEXTURE_LUMINANCE_SIZE 0x8060
#endif

struct gl_format {
    const char *name;
    GLint internal_format;
    GLenum format;
    GLenum type;
    int flags;
};

// Ends with a row whose name is null.
extern const struct gl_format gl_formats[];

int gl_format_feature_flags(GL *gl);
enum ra_ctype gl_format_type(const struct gl_format *format);
GLenum gl_integer_format_to_base(GLenum format);
int gl_component_size(GLenum type);
int gl_format_components(GLenum format);
int gl_bytes_per_pixel(GLenum format, GLenum type);
