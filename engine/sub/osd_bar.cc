// The OSD bar as ASS vector drawings: symbol, background, fill, position
// line and frame with stop markers.
#include <math.h>

#include "common/common.h"
#include "misc/bstr.h"
#include "options/options.h"
#include "sub/ass_qv.h"
#include "sub/osd_ass.h"
#include "sub/osd_font.h"
#include "sub/osd_style.h"
#include "ta/ta.h"

namespace {

// Drawings at scale 4: coordinates in units of 1/8 pixel.
constexpr int DRAW_SCALE = 4;
constexpr double DRAW_UNIT = 1 << (DRAW_SCALE - 1);

struct drawing {
    bstr text = {};
    ~drawing() { ta_free(text.start); }
    void add(const char *s) { bstr_xappend0(nullptr, &text, s); }
    void open() { bstr_xappend_asprintf(nullptr, &text, "{\\p%d}", DRAW_SCALE); }
    void close() { add("{\\p0}"); }
    void point(const char *cmd, double x, double y)
    {
        bstr_xappend_asprintf(nullptr, &text, " %s %d %d", cmd, (int)lround(x * DRAW_UNIT),
                              (int)lround(y * DRAW_UNIT));
    }
    void move_to(double x, double y) { point("m", x, y); }
    void line_to(double x, double y) { point("l", x, y); }
    // Clockwise.
    void rect(double x0, double y0, double x1, double y1)
    {
        move_to(x0, y0);
        line_to(x1, y0);
        line_to(x1, y1);
        line_to(x0, y1);
    }
    void emit(ASS_Track *track)
    {
        osd_add_ass_event(track, "progbar", text.start ? (const char *)text.start : "");
        ta_free(text.start);
        text = {};
    }
};

struct bar_geometry {
    double x, y, w, h, border;
};

bar_geometry bar_place(const ASS_Track *track, const osd_bar_style_opts *o)
{
    bar_geometry g;
    double b = o->outline_size;
    g.border = b;
    g.w = track->PlayResX * o->w / 100.0;
    g.h = track->PlayResY * o->h / 100.0;
    g.x = b + (track->PlayResX - 2 * b) / 2 - g.w / 2 + o->align_x * (track->PlayResX - 2 * b - g.w) / 2;
    g.y = b + (track->PlayResY - 2 * b) / 2 - g.h / 2 + o->align_y * (track->PlayResY - 2 * b - g.h) / 2;
    return g;
}

void add_symbol(drawing &d, const bar_geometry &g, int type)
{
    bstr_xappend_asprintf(nullptr, &d.text, "{\\an6\\pos(%f,%f)}", g.x - 2 * g.border - g.h / 4, g.y + g.h / 2);
    if (type >= 1 && type <= 31) {
        d.add("{\\fn" OSD_SYMBOL_FONT_NAME "}");
        qv_append_utf8_bstr(nullptr, &d.text, 0xE000 + type);
        d.add("{\\r}");
    } else if (type >= 32 && type <= 255) {
        qv_append_utf8_bstr(nullptr, &d.text, type);
    }
}

void add_markers(drawing &d, const bar_geometry &g, const osd_progbar_state *bar, const osd_bar_style_opts *o)
{
    double m = QV_MAX(g.border * o->marker_scale, o->marker_min_size);
    for (int n = 0; n < bar->num_stops; n++) {
        double p = bar->stops[n] * g.w;
        if (o->marker_style == 2 && p > m / 2 && p < g.w - m / 2) {
            d.rect(p - m / 2, 0, p + m / 2, g.h);
        } else if (o->marker_style == 1 && p > m && p < g.w - m) {
            d.move_to(p + m, 0);
            d.line_to(p, m);
            d.line_to(p - m, 0);
            d.move_to(p - m, g.h);
            d.line_to(p, g.h - m);
            d.line_to(p + m, g.h);
        }
    }
}

} // namespace

void osd_add_bar_events(osd_state *osd, osd_object *obj)
{
    ASS_Track *track = obj->ass.track;
    const osd_style_opts *text_style = osd->opts->osd_style;
    const osd_bar_style_opts *o = osd->opts->osd_bar_style;
    const osd_progbar_state *bar = &obj->progbar_state;
    ASS_Style *style = osd_get_style(&obj->ass, "progbar");
    qv_ass_set_style(style, track->PlayResY, text_style);
    style->BorderStyle = 1;
    style->Outline = o->outline_size;
    style->Shadow = 0;
    style->Blur = 0;
    style->Alignment = HALIGN_LEFT | VALIGN_TOP;

    bar_geometry g = bar_place(track, o);
    double b = g.border;
    drawing d;
    add_symbol(d, g, bar->type);
    d.emit(track);

    m_color back = text_style->back_color;
    if (back.a && text_style->border_style != OSD_BORDER_STYLE_OUTLINE_SHADOW) {
        bstr_xappend_asprintf(nullptr, &d.text, "{\\pos(%f,%f)\\bord0\\1a&H%02X\\1c&H%02X%02X%02X&}", g.x, g.y,
                              255 - back.a, back.b, back.g, back.r);
        d.open();
        d.rect(-b, -b, g.w + b, g.h + b);
        d.close();
        d.emit(track);
    }

    bstr_xappend_asprintf(nullptr, &d.text, "{\\bord0\\pos(%f,%f)}", g.x, g.y);
    d.open();
    d.rect(0, 0, bar->value * g.w - b / 2, g.h);
    d.close();
    d.emit(track);

    bstr_xappend_asprintf(nullptr, &d.text, "{\\bord%f\\pos(%f,%f)}", b / 2, g.x, g.y);
    d.open();
    d.move_to(bar->value * g.w, 0);
    d.line_to(bar->value * g.w, g.h);
    d.close();
    d.emit(track);

    bstr_xappend_asprintf(nullptr, &d.text, "{\\pos(%f,%f)}", g.x, g.y);
    d.open();
    d.rect(-b, -b, g.w + b, g.h + b);
    d.move_to(0, 0);
    d.line_to(0, g.h);
    d.line_to(g.w, g.h);
    d.line_to(g.w, 0);
    if (o->marker_style != 0)
        add_markers(d, g, bar, o);
    d.close();
    d.emit(track);
}
