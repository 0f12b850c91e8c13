// "tct": shows video in a text terminal by painting character cells with
// 24-bit or 256-colour escape sequences, one pixel per cell ("plain") or an
// upper and a lower pixel per cell with the lower-half-block character.
#include <stdio.h>
#include <string.h>

#include "common/common.h"
#include "misc/bstr.h"
#include "options/options.h"
#include "options/tables/rows.h"
#include "osdep/terminal.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/vo_drivers.h"
#include "video/out/vo_tct_color.h"
#include "video/sws_utils.h"

namespace {

enum { ALGO_PLAIN = 1, ALGO_HALF_BLOCKS = 2 };
enum { BUFFERING_PIXEL = 0, BUFFERING_LINE = 1, BUFFERING_FRAME = 2 };

// The text ";N" of one colour component value.
struct lut_item {
    char str[5];
    int width;
};

struct priv {
    int algo;
    int buffering;
    int width;
    int height;
    int term256;

    qv_sws_context *sws;
    qv_image *frame;
    bstr text;
    int swidth, sheight;
    qv_rect src, dst;
    lut_item lut[256];
};

const char lower_half_block[] = "\xe2\x96\x84"; // U+2584

void put(const char *s)
{
    fputs(s, stdout);
}

void append(priv *p, const char *data, int len)
{
    bstr_xappend(p, &p->text, bstr{(unsigned char *)data, (size_t)len});
}

void append_lut(priv *p, uint8_t v)
{
    append(p, p->lut[v].str, p->lut[v].width);
}

// One colour: "\33[48;2;R;G;Bm" style with the given introducer ("\33[48" or
// "\33[38"), in 24-bit or as a palette index.
void append_color(priv *p, const char *intro, const uint8_t *bgr)
{
    append(p, intro, 4);
    if (p->term256) {
        append(p, ";5", 2);
        append_lut(p, (uint8_t)tct_rgb_to_x256(bgr[2], bgr[1], bgr[0]));
    } else {
        append(p, ";2", 2);
        append_lut(p, bgr[2]);
        append_lut(p, bgr[1]);
        append_lut(p, bgr[0]);
    }
    append(p, "m", 1);
}

void write_text(priv *p)
{
    fwrite(p->text.start, p->text.len, 1, stdout);
    p->text.len = 0;
}

// Columns and rows: the terminal's, 80 x 25 when it does not say, and the
// size options where they are set.
void get_win_size(vo *v, int *w, int *h)
{
    priv *p = (priv *)v->priv;
    *w = 80;
    *h = 25;
    terminal_get_size(w, h);
    if (p->width > 0)
        *w = p->width;
    if (p->height > 0)
        *h = p->height;
}

int preinit(vo *v)
{
    priv *p = (priv *)v->priv;
    // Terminal cells are about twice as high as wide.
    v->monitor_par = v->opts->monitor_pixel_aspect * 2;
    p->sws = qv_sws_alloc(v);
    p->sws->log = v->log;
    qv_sws_enable_cmdline_opts(p->sws, v->global);
    for (int n = 0; n < 256; n++)
        p->lut[n].width = snprintf(p->lut[n].str, sizeof(p->lut[n].str), ";%d", n);
    put("\33[?25l");
    terminal_set_mouse_input(true);
    put("\33[?1049h");
    fflush(stdout);
    return 0;
}

bool query_format(vo *, int imgfmt)
{
    return imgfmt == IMGFMT_BGR24;
}

int reconfig(vo *v, const qv_image_params *params)
{
    priv *p = (priv *)v->priv;
    get_win_size(v, &v->dwidth, &v->dheight);
    osd_res osd;
    vo_get_src_dst_rects(v, &p->src, &p->dst, &osd);
    p->swidth = p->dst.x1 - p->dst.x0;
    p->sheight = p->dst.y1 - p->dst.y0;

    p->sws->src = *params;
    p->sws->dst = qv_image_params{};
    p->sws->dst.imgfmt = IMGFMT_BGR24;
    p->sws->dst.w = p->swidth;
    p->sws->dst.h = p->sheight;
    p->sws->dst.p_w = p->sws->dst.p_h = 1;

    ta_free(p->frame);
    int rows = p->algo == ALGO_HALF_BLOCKS ? p->sheight * 2 : p->sheight;
    p->frame = p->swidth > 0 && p->sheight > 0 ? qv_image_alloc(IMGFMT_BGR24, p->swidth, rows) : nullptr;
    if (!p->frame)
        return -1;
    qv_image_clear(p->frame, 0, 0, p->frame->w, p->frame->h);
    if (qv_sws_reinit(p->sws) < 0)
        return -1;
    put("\33[2J");
    fflush(stdout);
    v->want_redraw = true;
    return 0;
}

int control(vo *, int, void *)
{
    return VO_RES_NOT_IMPLEMENTED;
}

bool draw_frame(vo *v, vo_frame *frame)
{
    priv *p = (priv *)v->priv;
    if (frame->current && p->frame)
        qv_sws_scale(p->sws, p->frame, frame->current);
    return true;
}

const uint8_t *pixel(const qv_image *img, int x, int y)
{
    return img->planes[0] + (ptrdiff_t)y * img->stride[0] + x * 3;
}

void paint_row(priv *p, int y)
{
    for (int x = 0; x < p->swidth; x++) {
        if (p->algo == ALGO_PLAIN) {
            append_color(p, "\33[48", pixel(p->frame, x, y));
            append(p, " ", 1);
        } else {
            append_color(p, "\33[48", pixel(p->frame, x, 2 * y));
            append_color(p, "\33[38", pixel(p->frame, x, 2 * y + 1));
            append(p, lower_half_block, 3);
        }
        if (p->buffering == BUFFERING_PIXEL)
            write_text(p);
    }
}

void paint(priv *p, int cols, int rows)
{
    put("\33[?2026h");
    p->text.len = 0;
    int row0 = (rows - p->sheight) / 2, col0 = (cols - p->swidth) / 2;
    for (int y = 0; y < p->sheight; y++) {
        bstr_xappend_asprintf(p, &p->text, "\33[%d;%df", row0 + y, col0);
        paint_row(p, y);
        append(p, "\33[0m", 4);
        if (p->buffering <= BUFFERING_LINE)
            write_text(p);
    }
    append(p, "\n", 1);
    write_text(p);
    put("\33[?2026l");
    fflush(stdout);
}

void flip_page(vo *v)
{
    priv *p = (priv *)v->priv;
    int cols, rows;
    get_win_size(v, &cols, &rows);
    if ((cols != v->dwidth || rows != v->dheight) && v->params)
        reconfig(v, v->params);
    if (p->frame)
        paint(p, cols, rows);
}

void uninit(vo *v)
{
    priv *p = (priv *)v->priv;
    put("\33[?25h");
    terminal_set_mouse_input(false);
    put("\33[?1049l");
    fflush(stdout);
    ta_free(p->frame);
    p->frame = nullptr;
    ta_free(p->text.start);
    p->text = bstr{};
}

#define OPT_BASE_STRUCT priv
OPT_CHOICES(algo_choices, {"plain", ALGO_PLAIN}, {"half-blocks", ALGO_HALF_BLOCKS});
OPT_CHOICES(buffering_choices, {"pixel", BUFFERING_PIXEL}, {"line", BUFFERING_LINE}, {"frame", BUFFERING_FRAME});
const m_option options[] = {
    {OPT("algo", choice, 0, algo), .priv = algo_choices},
    {OPT("buffering", choice, 0, buffering), .priv = buffering_choices},
    {OPT("width", int, 0, width)},
    {OPT("height", int, 0, height)},
    {OPT("256", flag, 0, term256)},
    {},
};

const priv defaults = {
    .algo = ALGO_HALF_BLOCKS,
    .buffering = BUFFERING_LINE,
};

} // namespace

const vo_driver video_out_tct = {
    .caps = 0,
    .name = "tct",
    .description = "true-color terminals",
    .preinit = preinit,
    .query_format = query_format,
    .reconfig = reconfig,
    .control = control,
    .draw_frame = draw_frame,
    .flip_page = flip_page,
    .uninit = uninit,
    .priv_size = sizeof(priv),
    .priv_defaults = &defaults,
    .options = options,
    .options_prefix = "vo-tct",
};
