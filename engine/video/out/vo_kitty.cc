// "kitty": shows full-resolution video in a terminal that speaks the kitty
// graphics protocol. Each frame is scaled to packed RGB, the OSD is drawn on
// it, and it is sent as base64 text inside escape sequences or through a
// POSIX shared-memory object that the terminal reads and unlinks (the
// output unlinks it too once the next frame is sent).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/base64.h>
}

#include "common/common.h"
#include "common/msg.h"
#include "misc/bstr.h"
#include "options/tables/rows.h"
#include "osdep/terminal.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/vo_drivers.h"
#include "video/out/vo_kitty_shm.h"
#include "video/out/vo_kitty_winch.h"
#include "video/sws_utils.h"

namespace {

// Base64 text per escape sequence.
constexpr size_t chunk_size = 4096;

struct priv {
    int opt_width, opt_height, opt_top, opt_left, opt_rows, opt_cols;
    int config_clear, alt_screen, use_shm, auto_multiplexer_passthrough;

    qv_sws_context *sws;
    qv_image *frame;
    uint8_t *buffer; // allocated, or the shared-memory mapping of a frame in flight
    size_t buffer_size;
    char *output; // base64 of buffer, NUL-terminated; not used with shared memory
    size_t output_size;
    kitty_shm shm;
    bstr cmd;
    const char *prefix, *suffix;
    int left, top, width, height, cols, rows;
    qv_rect src, dst;
};

// Writes all bytes to descriptor 1; stops at the first error.
void write_all(const char *data, size_t len)
{
    while (len) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= (size_t)n;
    }
}

void write_str(const char *s)
{
    write_all(s, strlen(s));
}

void append(priv *p, const char *s)
{
    bstr_xappend(p, &p->cmd, bstr0(s));
}

// One unit of escape sequence, wrapped for a terminal multiplexer.
void append_wrapped(priv *p, const char *s)
{
    append(p, p->prefix);
    append(p, s);
    append(p, p->suffix);
}

void free_bufs(priv *p)
{
    ta_free(p->frame);
    p->frame = nullptr;
    ta_free(p->output);
    p->output = nullptr;
    if (p->use_shm) {
        kitty_shm_discard(&p->shm, p->buffer, p->buffer_size);
        kitty_shm_forget_last(&p->shm);
    } else {
        ta_free(p->buffer);
    }
    p->buffer = nullptr;
}

int preinit(vo *v)
{
    priv *p = (priv *)v->priv;
    p->sws = qv_sws_alloc(v);
    p->sws->log = v->log;
    qv_sws_enable_cmdline_opts(p->sws, v->global);
    kitty_winch_install();
    kitty_shm_init(&p->shm);
    p->prefix = p->suffix = "";
    if (p->auto_multiplexer_passthrough) {
        if (getenv("TMUX")) {
            p->prefix = "\33Ptmux;\33";
            p->suffix = "\33\\";
        } else if (getenv("STY")) {
            p->prefix = "\33P\33";
            p->suffix = "\33\\";
        }
    }
    write_str("\33[?25l");
    terminal_set_mouse_input(true);
    if (p->alt_screen)
        write_str("\33[?1049h");
    return 0;
}

bool query_format(vo *, int imgfmt)
{
    return imgfmt == IMGFMT_RGB24;
}

void delete_all_images(priv *p)
{
    p->cmd.len = 0;
    append_wrapped(p, "\33_Ga=d;");
    append_wrapped(p, "\33\\");
    write_all((const char *)p->cmd.start, p->cmd.len);
}

// Terminal size in cells and pixels, with the options' overrides.
void get_sizes(vo *v, priv *p)
{
    int rows = 25, cols = 80, px_w = 320, px_h = 240;
    terminal_get_size2(&rows, &cols, &px_w, &px_h);
    p->rows = p->opt_rows > 0 ? p->opt_rows : rows;
    p->cols = p->opt_cols > 0 ? p->opt_cols : cols;
    v->dwidth = p->opt_width > 0 ? p->opt_width : px_w;
    v->dheight = p->opt_height > 0 ? p->opt_height : px_h;
}

int reconfig(vo *v, const qv_image_params *params)
{
    priv *p = (priv *)v->priv;
    v->want_redraw = true;
    delete_all_images(p);
    if (p->config_clear)
        write_str("\33[2J");

    get_sizes(v, p);
    osd_res display_osd; // the display's: larger than the picture when it has borders
    vo_get_src_dst_rects(v, &p->src, &p->dst, &display_osd);
    p->width = p->dst.x1 - p->dst.x0;
    p->height = p->dst.y1 - p->dst.y0;
    p->top = p->opt_top > 0 ? p->opt_top : p->dst.y0 * p->rows / v->dheight;
    p->left = p->opt_left > 0 ? p->opt_left : p->dst.x0 * p->cols / v->dwidth;

    free_bufs(p);
    p->buffer_size = (size_t)3 * (p->width > 0 ? p->width : 0) * (p->height > 0 ? p->height : 0);
    p->output_size = AV_BASE64_SIZE(p->buffer_size);
    p->sws->src = *params;
    p->sws->dst = qv_image_params{};
    p->sws->dst.imgfmt = IMGFMT_RGB24;
    p->sws->dst.w = p->width;
    p->sws->dst.h = p->height;
    p->sws->dst.p_w = p->sws->dst.p_h = 1;
    if (p->width > 0 && p->height > 0)
        p->frame = qv_image_alloc(IMGFMT_RGB24, p->width, p->height);
    if (!p->frame || qv_sws_reinit(p->sws) < 0)
        return -1;
    if (!p->use_shm) {
        p->buffer = (uint8_t *)ta_xalloc_size(p, p->buffer_size);
        p->output = (char *)ta_xalloc_size(p, p->output_size);
    }
    return 0;
}

int control(vo *v, int request, void *)
{
    if (request != VO_CTRL_VIDEO_RECT_CHANGED)
        return VO_RES_NOT_IMPLEMENTED;
    if (v->config_ok && v->params && reconfig(v, v->params) < 0)
        return VO_RES_ERROR;
    return VO_RES_TRUE;
}

// Puts the frame image into the buffer: a fresh shared-memory object, or
// the allocated buffer and its base64 text.
void fill_buffer(vo *v, priv *p)
{
    if (p->use_shm) {
        kitty_shm_discard(&p->shm, p->buffer, p->buffer_size); // a mapping no flip sent
        p->buffer = kitty_shm_create(&p->shm, v->log, p->buffer_size);
        if (!p->buffer)
            return;
    }
    memcpy_pic(p->buffer, p->frame->planes[0], p->width * 3, p->height, p->width * 3, p->frame->stride[0]);
    if (!p->use_shm)
        av_base64_encode(p->output, (int)p->output_size, p->buffer, (int)p->buffer_size);
}

bool draw_frame(vo *v, vo_frame *frame)
{
    priv *p = (priv *)v->priv;
    if (kitty_winch_take() && v->params)
        reconfig(v, v->params);
    if (!p->frame)
        return true;
    qv_image *img = nullptr;
    if (frame->current) {
        img = qv_image_new_ref(frame->current);
        qv_image_crop_rc(img, p->src);
        qv_sws_scale(p->sws, p->frame, img);
    } else {
        qv_image_clear(p->frame, 0, 0, p->width, p->height);
    }
    // Only the picture is sent, so the OSD is laid out on the picture itself:
    // the display's resolution would reach into borders the image lacks.
    if (v->osd)
        osd_draw_on_image(v->osd, osd_res_from_image_params(&p->frame->params), img ? img->pts : 0, 0, p->frame);
    fill_buffer(v, p);
    qv_image_unrefp(&img);
    return true;
}

void append_base64(priv *p)
{
    size_t len = p->output_size - 1;
    if (len == 0) {
        append_wrapped(p, "\33_Gm=0;");
        append_wrapped(p, "\33\\");
        return;
    }
    for (size_t pos = 0; pos < len; pos += chunk_size) {
        size_t n = len - pos < chunk_size ? len - pos : chunk_size;
        if (pos > 0)
            append_wrapped(p, pos + n < len ? "\33_Gm=1;" : "\33_Gm=0;");
        bstr_xappend(p, &p->cmd, bstr{(unsigned char *)p->output + pos, n});
        append_wrapped(p, "\33\\");
    }
    // The first sequence announces more to come: a picture that fits one
    // chunk still needs a last (empty) one to be complete.
    if (len <= chunk_size) {
        append_wrapped(p, "\33_Gm=0;");
        append_wrapped(p, "\33\\");
    }
}

void flip_page(vo *v)
{
    priv *p = (priv *)v->priv;
    if (!p->buffer)
        return;
    p->cmd.len = 0;
    append(p, p->prefix);
    bstr_xappend_asprintf(p, &p->cmd, "\33[%d;%df", p->top, p->left);
    append(p, p->suffix);
    if (p->use_shm) {
        append(p, p->prefix);
        bstr_xappend_asprintf(p, &p->cmd, "\33_Ga=T,t=s,f=24,s=%d,v=%d,C=1,q=2,m=1;%s", p->width, p->height,
                              p->shm.name_b64);
        append(p, p->suffix);
        append_wrapped(p, "\33\\");
    } else if (p->output) {
        append(p, p->prefix);
        bstr_xappend_asprintf(p, &p->cmd, "\33_Ga=T,f=24,s=%d,v=%d,C=1,q=2,m=1;", p->width, p->height);
        append(p, p->suffix);
        append_base64(p);
    }
    write_all((const char *)p->cmd.start, p->cmd.len);
    if (p->use_shm) {
        // The terminal reads and unlinks the object; the previous frame's
        // goes now, in case the terminal never reads them.
        kitty_shm_hand_over(&p->shm, p->buffer, p->buffer_size);
        p->buffer = nullptr;
    }
}

void uninit(vo *v)
{
    priv *p = (priv *)v->priv;
    kitty_winch_uninstall();
    p->cmd.len = 0;
    append_wrapped(p, "\33_Ga=d;");
    append_wrapped(p, "\33\\");
    write_all((const char *)p->cmd.start, p->cmd.len);
    write_str("\33[?25h");
    terminal_set_mouse_input(false);
    if (p->alt_screen) {
        write_str("\33[?1049l");
    } else {
        // Leave the cursor on the last line, below the picture.
        char pos[32];
        snprintf(pos, sizeof(pos), "\33[%d;%df", p->rows, 0);
        write_str(pos);
    }
    free_bufs(p);
}

#define OPT_BASE_STRUCT priv
const m_option options[] = {
    {OPT("width", int, 0, opt_width)},
    {OPT("height", int, 0, opt_height)},
    {OPT("top", int, 0, opt_top)},
    {OPT("left", int, 0, opt_left)},
    {OPT("rows", int, 0, opt_rows)},
    {OPT("cols", int, 0, opt_cols)},
    {OPT("config-clear", flag, 0, config_clear)},
    {OPT("alt-screen", flag, 0, alt_screen)},
    {OPT("use-shm", flag, 0, use_shm)},
    {OPT("auto-multiplexer-passthrough", flag, 0, auto_multiplexer_passthrough)},
    {},
};

const priv defaults = {
    .config_clear = 1,
    .alt_screen = 1,
};

} // namespace

const vo_driver video_out_kitty = {
    .caps = 0,
    .name = "kitty",
    .description = "Kitty terminal graphics protocol",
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
    .options_prefix = "vo-kitty",
};
