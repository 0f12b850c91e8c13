// Bitmap subtitle conversion: palette-indexed rectangles become premultiplied
// BGRA bitmaps packed into one image, once per decoded subtitle.
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "options/options.h"
#include "sub/img_convert.h"
#include "sub/sd_lavc.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"

void sd_lavc_convert_palette(const AVSubtitleRect *r, bool gray, uint32_t out[256])
{
    memset(out, 0, 256 * sizeof(uint32_t));
    int count = QV_MIN(QV_MAX(r->nb_colors, 0), 256);
    if (r->data[1])
        memcpy(out, r->data[1], count * sizeof(uint32_t));
    for (int i = 0; i < count; i++) {
        uint32_t c = out[i];
        uint32_t a = c >> 24;
        uint32_t ch[3] = {(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff};
        if (gray) {
            uint32_t g = (ch[0] + ch[1] + ch[2]) * 21846 >> 16;
            ch[0] = ch[1] = ch[2] = g;
        }
        for (uint32_t &v : ch)
            v = (v * a * 32897) >> 23;
        out[i] = a << 24 | ch[0] << 16 | ch[1] << 8 | ch[2];
    }
}

void sd_lavc_clear_sub(struct sd_lavc_sub *sub)
{
    if (sub->valid)
        avsubtitle_free(&sub->avsub);
    sub->valid = false;
    sub->count = 0;
    sub->pts = sub->endpts = QV_NOPTS_VALUE;
}

static bool wants_rect(struct sd_instance *sd, const AVSubtitleRect *r)
{
    if (r->type != SUBTITLE_BITMAP) {
        QV_ERR(sd->log, "unsupported subtitle type from decoder (%d)\n", (int)r->type);
        return false;
    }
    if (sd->opts->forced_events_only && !(r->flags & AV_SUBTITLE_FLAG_FORCED))
        return false;
    return r->w > 0 && r->h > 0;
}

// Ensures a writeable packed image of the packer's size.
static bool prepare_image(struct sd_lavc_sub *sub, int w, int h)
{
    if (!sub->data || sub->data->w < w || sub->data->h < h) {
        qv_image_unrefp(&sub->data);
        sub->data = qv_image_alloc(IMGFMT_BGRA, w, h);
    }
    if (!sub->data || !qv_image_make_writeable(sub->data))
        return false;
    qv_image_clear(sub->data, 0, 0, sub->data->w, sub->data->h);
    return true;
}

static void write_rect(struct sd_instance *sd, struct sd_lavc_sub *sub, const AVSubtitleRect *r, sub_bitmap *b)
{
    uint32_t pal[256];
    sd_lavc_convert_palette(r, sd->opts->sub_gray, pal);
    qv_image *img = sub->data;
    for (int y = 0; y < r->h; y++) {
        const uint8_t *src = r->data[0] + (ptrdiff_t)y * r->linesize[0];
        uint32_t *dst = (uint32_t *)(img->planes[0] + (ptrdiff_t)(b->src_y + y) * img->stride[0]) + b->src_x;
        for (int x = 0; x < r->w; x++)
            dst[x] = pal[src[x]];
    }
}

void sd_lavc_read_sub(struct sd_instance *sd, struct sd_lavc_sub *sub)
{
    struct sd_lavc_priv *priv = (struct sd_lavc_priv *)sd->priv;
    bool blur = sd->opts->sub_gauss != 0;
    int e = blur ? 5 : 0;
    bitmap_packer *packer = priv->packer;
    packer->padding = blur ? 6 : 1;
    AVSubtitleRect **rects = ta_xnew_array(nullptr, AVSubtitleRect *, sub->avsub.num_rects + 1);
    int n = 0;
    for (unsigned i = 0; i < sub->avsub.num_rects; i++) {
        if (wants_rect(sd, sub->avsub.rects[i]))
            rects[n++] = sub->avsub.rects[i];
    }
    sub->count = 0;
    sub->src_w = sub->src_h = 0;
    packer_set_size(packer, n);
    for (int i = 0; i < n; i++)
        packer->in[i] = {rects[i]->w + 3, rects[i]->h};
    if (n && packer_pack(packer) < 0) {
        QV_ERR(sd->log, "Unable to pack subtitle bitmaps.\n");
        n = 0;
    }
    pos bb[2];
    packer_get_bb(packer, bb);
    sub->bound_w = bb[1].x;
    sub->bound_h = bb[1].y;
    if (n && !prepare_image(sub, packer->w, packer->h))
        n = 0;
    ta_xresize_array(priv, sub->inbitmaps, QV_MAX(n, 1));
    for (int j = 0; j < n; j++) {
        const AVSubtitleRect *r = rects[j];
        sub_bitmap *b = &sub->inbitmaps[j];
        *b = {};
        int px = packer->result[j].x, py = packer->result[j].y;
        b->src_x = e + ((QV_MAX(px - e, 0) + 3) & ~3);
        b->src_y = py;
        b->w = r->w;
        b->h = r->h;
        b->x = r->x;
        b->y = r->y;
        b->stride = sub->data->stride[0];
        sub->src_w = QV_MAX(sub->src_w, b->x + b->w);
        sub->src_h = QV_MAX(sub->src_h, b->y + b->h);
        write_rect(sd, sub, r, b);
        b->src_x -= e;
        b->src_y -= e;
        b->w += 2 * e;
        b->h += 2 * e;
        b->bitmap = sub->data->planes[0] + (ptrdiff_t)b->src_y * b->stride + b->src_x * 4;
        if (blur)
            qv_blur_rgba_sub_bitmap(b, sd->opts->sub_gauss);
    }
    sub->count = n;
    ta_free(rects);
}
