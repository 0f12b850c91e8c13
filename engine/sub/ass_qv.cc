#include "sub/ass_qv.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "common/msg.h"
#include "options/path.h"
#include "sub/osd_style.h"
#include "ta/ta.h"

namespace {

const int ass_to_qv_level[8] = {
    QV_MSGL_ERR, QV_MSGL_WARN, QV_MSGL_INFO, QV_MSGL_V, QV_MSGL_V, QV_MSGL_DEBUG, QV_MSGL_TRACE, QV_MSGL_TRACE,
};

void message_callback(int level, const char *format, va_list va, void *ctx)
{
    qv_log *log = (qv_log *)ctx;
    if (!log)
        return;
    int lev = level >= 0 && level < 8 ? ass_to_qv_level[level] : QV_MSGL_TRACE;
    qv_msg_va(log, lev, format, va);
    qv_msg(log, lev, "\n");
}

int font_provider(int choice)
{
    switch (choice) {
    case 1:
        return ASS_FONTPROVIDER_NONE;
    case 2:
        return ASS_FONTPROVIDER_FONTCONFIG;
    default:
        return ASS_FONTPROVIDER_AUTODETECT;
    }
}

// libass colour: RGB in the high bytes, transparency in the low byte.
uint32_t ass_color(m_color c)
{
    return ((uint32_t)c.r << 24) | ((uint32_t)c.g << 16) | ((uint32_t)c.b << 8) | (uint32_t)(255 - c.a);
}

int ass_alignment(int align_x, int align_y)
{
    int halign = align_x + 2; // HALIGN_LEFT, HALIGN_CENTER, HALIGN_RIGHT
    int valign = align_y < 0 ? VALIGN_TOP : align_y > 0 ? VALIGN_SUB : VALIGN_CENTER;
    return halign | valign;
}

} // namespace

ASS_Library *qv_ass_init(qov_global *global, const osd_style_opts *opts, qv_log *log)
{
    void *tmp = ta_xnew_context(nullptr);
    char *dir = nullptr;
    if (opts->fonts_dir && opts->fonts_dir[0])
        dir = qv_get_user_path(tmp, global, opts->fonts_dir);
    else
        dir = qv_find_config_file(tmp, global, "fonts");
    QV_DBG(log, "ASS library version: 0x%x (runtime 0x%x)\n", (unsigned)LIBASS_VERSION, (unsigned)ass_library_version());
    ASS_Library *lib = ass_library_init();
    if (!lib)
        abort();
    ass_set_message_cb(lib, message_callback, log);
    if (dir)
        ass_set_fonts_dir(lib, dir);
    ta_free(tmp);
    return lib;
}

void qv_ass_configure_fonts(ASS_Renderer *renderer, const osd_style_opts *opts, qov_global *global, qv_log *log)
{
    void *tmp = ta_xnew_context(nullptr);
    char *default_font = qv_find_config_file(tmp, global, "subfont.ttf");
    char *config = qv_find_config_file(tmp, global, "fonts.conf");
    QV_VERBOSE(log, "Setting up fonts...\n");
    ass_set_fonts(renderer, default_font, opts->font, font_provider(opts->font_provider), config, 1);
    QV_VERBOSE(log, "Done.\n");
    ta_free(tmp);
}

void qv_ass_set_style(ASS_Style *style, double res_y, const osd_style_opts *opts)
{
    if (!style)
        return;
    if (opts->font && (!style->FontName || strcmp(style->FontName, opts->font) != 0)) {
        free(style->FontName);
        style->FontName = strdup(opts->font);
    }
    double scale = res_y / 720.0;
    style->FontSize = opts->font_size * scale;
    style->PrimaryColour = ass_color(opts->color);
    style->SecondaryColour = style->PrimaryColour;
    style->OutlineColour = ass_color(opts->outline_color);
    style->BackColour = ass_color(opts->back_color);
    style->BorderStyle = opts->border_style;
    style->Outline = opts->outline_size * scale;
    style->Shadow = opts->shadow_offset * scale;
    style->Spacing = opts->spacing * scale;
    style->MarginL = style->MarginR = (int)(opts->margin_x * scale);
    style->MarginV = (int)(opts->margin_y * scale);
    style->ScaleX = 1.0;
    style->ScaleY = 1.0;
    style->Alignment = ass_alignment(opts->align_x, opts->align_y);
    style->Justify = opts->justify;
    style->Blur = opts->blur;
    style->Bold = opts->bold;
    style->Italic = opts->italic;
}
