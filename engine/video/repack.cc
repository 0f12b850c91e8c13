#include "video/repack.h"

#include <math.h>
#include <string.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "misc/qv_assert.h"
#include "ta/ta.h"
#include "video/repack_lines.h"

enum repack_step_type {
    REPACK_STEP_FLOAT,
    REPACK_STEP_REPACK,
    REPACK_STEP_ENDIAN,
};

struct repack_step {
    repack_step_type type;
    qv_image *buf[2];
    bool is_user_buf[2];
    qv_imgfmt_desc fmt[2];
    qv_image *tmp_img;
};

typedef void (*repack_line_fn)(qv_repack *rp, qv_image *a, int a_x, int a_y, qv_image *b, int b_x, int b_y,
                               int w);

struct qv_repack {
    bool pack;
    int flags;
    int user_fmt;
    int packed_fmt;
    int planar_fmt;
    qv_imgfmt_desc packed_desc, planar_desc;
    repack_line_fn line_fn;
    bool luma_passthrough;
    int endian_size;
    int plane_of[4];
    repack_scanline_fn scanline_fn;
    uint8_t comp_size;
    uint8_t yuv_slots[6];
    uint8_t rgb_shifts[6];
    uint8_t *rgb_lut;
    repack_yuv_fn yuv_fn;
    int f32_comp_size;
    float f32_mul[4], f32_add[4];
    uint32_t f32_max[4];
    qv_csp f32_sys;
    qv_csp_levels f32_levels;
    bool copy_planes[4];
    // Planes the float step reads or writes in the caller's image, where the
    // repack step would only copy them.
    bool float_direct[4];
    repack_step steps[4];
    int step_count;
    bool configured;
};

namespace {

// Planar plane that holds a component number (1..4), or -1.
int plane_of_component(const qv_regular_imgfmt &r, int comp)
{
    for (int p = 0; p < r.num_planes; p++) {
        if (r.planes[p].num_components == 1 && r.planes[p].components[0] == comp)
            return p;
    }
    return -1;
}

qv_regular_imgfmt planar_regular(int type, int size, int pad, const int *comps, int n, int xs, int ys,
                                 qv_csp forced)
{
    qv_regular_imgfmt r = {};
    r.component_type = type;
    r.forced_csp = forced;
    r.component_size = size;
    r.component_pad = pad;
    r.num_planes = n;
    for (int p = 0; p < n; p++)
        r.planes[p] = {1, {(uint8_t)comps[p]}};
    r.chroma_xs = xs;
    r.chroma_ys = ys;
    return r;
}

// --- line functions ---

void repack_nv(qv_repack *rp, qv_image *a, int a_x, int a_y, qv_image *b, int b_x, int b_y, int w)
{
    int xs = a->fmt.chroma_xs;
    void *pa = qv_image_pixel_ptr(a, 1, a_x, a_y);
    void *pb[4] = {qv_image_pixel_ptr(b, rp->plane_of[0], b_x, b_y),
                   qv_image_pixel_ptr(b, rp->plane_of[1], b_x, b_y)};
    rp->scanline_fn(pa, pb, qv_chroma_div_up(w, xs));
}

void packed_repack(qv_repack *rp, qv_image *a, int a_x, int a_y, qv_image *b, int b_x, int b_y, int w)
{
    void *pa = qv_image_pixel_ptr(a, 0, a_x, a_y);
    void *pb[4] = {};
    for (int k = 0; k < b->num_planes; k++)
        pb[k] = qv_image_pixel_ptr(b, rp->plane_of[k], b_x, b_y);
    rp->scanline_fn(pa, pb, w);
}

void fringe_rgb_repack(qv_repack *rp, qv_image *a, int a_x, int a_y, qv_image *b, int b_x, int b_y, int w)
{
    qv_assert(rp->comp_size == 1 || rp->comp_size == 2);
    void *pa = qv_image_pixel_ptr(a, 0, a_x, a_y);
    uint8_t *pb[3];
    for (int k = 0; k < 3; k++)
        pb[k] = (uint8_t *)qv_image_pixel_ptr(b, rp->plane_of[k], b_x, b_y);
    fringe_rgb_line(rp->pack, rp->comp_size, pa, pb, w, rp->rgb_lut, rp->rgb_shifts);
}

void fringe_yuv_repack(qv_repack *rp, qv_image *a, int a_x, int a_y, qv_image *b, int b_x, int b_y, int w)
{
    void *pa = qv_image_pixel_ptr(a, 0, a_x, a_y);
    void *pb[4];
    for (int k = 0; k < 3; k++)
        pb[k] = qv_image_pixel_ptr(b, k, b_x, b_y);
    rp->yuv_fn(pa, pb, w, rp->yuv_slots);
}

void unpack_pal(qv_repack *, qv_image *a, int a_x, int a_y, qv_image *b, int b_x, int b_y, int w)
{
    const uint8_t *src = (const uint8_t *)qv_image_pixel_ptr(a, 0, a_x, a_y);
    const uint32_t *pal = (const uint32_t *)a->planes[1];
    uint8_t *dst[4];
    for (int k = 0; k < 4; k++)
        dst[k] = (uint8_t *)qv_image_pixel_ptr(b, k, b_x, b_y);
    for (int x = 0; x < w; x++) {
        uint32_t e = pal[src[x]];
        dst[0][x] = (e >> 8) & 0xff;
        dst[1][x] = e & 0xff;
        dst[2][x] = (e >> 16) & 0xff;
        dst[3][x] = (e >> 24) & 0xff;
    }
}

void bitmap_repack(qv_repack *rp, qv_image *a, int a_x, int a_y, qv_image *b, int b_x, int b_y, int w)
{
    uint8_t *pa = (uint8_t *)qv_image_pixel_ptr(a, 0, a_x, a_y);
    uint8_t *pb = (uint8_t *)qv_image_pixel_ptr(b, 0, b_x, b_y);
    for (int x = 0; x < w; x += 8) {
        int n = QV_MIN(w - x, 8);
        if (rp->pack) {
            uint8_t byte = 0;
            for (int k = 0; k < n; k++)
                byte |= (uint8_t)(rp->rgb_lut[pb[x + k]] << (7 - k));
            pa[x / 8] = byte;
        } else {
            for (int k = 0; k < n; k++)
                pb[x + k] = rp->rgb_lut[pa[x / 8] & (128 >> k)];
        }
    }
}

// --- setup rules ---

bool setup_nv(qv_repack *rp)
{
    qv_regular_imgfmt desc;
    if (!qv_get_regular_imgfmt(&desc, rp->packed_fmt) || desc.num_planes != 2)
        return false;
    const qv_regular_imgfmt_plane &p0 = desc.planes[0], &p1 = desc.planes[1];
    if (p0.num_components != 1 || p0.components[0] != 1 || p1.num_components != 2)
        return false;
    int c0 = p1.components[0], c1 = p1.components[1];
    if (!((c0 == 2 && c1 == 3) || (c0 == 3 && c1 == 2)))
        return false;
    int comps[3] = {1, 2, 3};
    qv_regular_imgfmt planar = planar_regular(desc.component_type, desc.component_size,
                                              QV_MIN(desc.component_pad, 0), comps, 3, desc.chroma_xs,
                                              desc.chroma_ys, desc.forced_csp);
    int fmt = qv_find_regular_imgfmt(&planar);
    if (!fmt || (desc.component_size != 1 && desc.component_size != 2))
        return false;
    rp->planar_fmt = fmt;
    rp->line_fn = repack_nv;
    rp->luma_passthrough = true;
    rp->scanline_fn = repack_find_packed(rp->pack, desc.component_size * 16, desc.component_size * 8, 2, 0);
    rp->plane_of[0] = c0 - 1;
    rp->plane_of[1] = c1 - 1;
    return rp->scanline_fn != nullptr;
}

bool setup_misc(qv_repack *rp)
{
    int pixfmt = imgfmt2pixfmt(rp->packed_fmt);
    if (rp->packed_fmt == IMGFMT_PAL8 && !rp->pack) {
        int comps[4] = {2, 3, 1, 4};
        qv_regular_imgfmt r = planar_regular(QV_COMPONENT_TYPE_UINT, 1, 0, comps, 4, 0, 0, QV_CSP_RGB);
        rp->planar_fmt = qv_find_regular_imgfmt(&r);
        rp->line_fn = unpack_pal;
        return true;
    }
    if (pixfmt != AV_PIX_FMT_MONOWHITE && pixfmt != AV_PIX_FMT_MONOBLACK)
        return false;
    bool expand = rp->flags & REPACK_CREATE_EXPAND_8BIT;
    bool white0 = pixfmt == AV_PIX_FMT_MONOWHITE;
    int max = expand ? 255 : 1;
    rp->rgb_lut = (uint8_t *)ta_xzalloc_size(rp, 256);
    for (int i = 0; i < 256; i++) {
        if (rp->pack)
            rp->rgb_lut[i] = (uint8_t)((i >= (max + 1) / 2) ^ white0);
        else
            rp->rgb_lut[i] = white0 != (i == 0) ? 0 : (uint8_t)max;
    }
    rp->planar_fmt = expand ? IMGFMT_Y8 : IMGFMT_Y1;
    rp->line_fn = bitmap_repack;
    return true;
}

bool setup_packed(qv_repack *rp)
{
    qv_imgfmt_desc d = qv_imgfmt_get_desc(rp->packed_fmt);
    int want = QV_FMTFLAG_COMPS | QV_FMTFLAG_UINT | QV_FMTFLAG_LE;
    if ((d.flags & want) != want || d.num_planes != 1)
        return false;
    int width = d.comps[0].size ? d.comps[0].size : d.comps[3].size;
    int pad = d.comps[0].size ? d.comps[0].pad : d.comps[3].pad;
    if (!width)
        return false;
    int slot_comp[4] = {}; // component number in each packed slot, 0 = padding
    int num_comps = 0;
    for (int c = 0; c < 4; c++) {
        const qv_imgfmt_comp_desc &cd = d.comps[c];
        if (!cd.size)
            continue;
        if (cd.size != width || cd.pad != pad || cd.offset % width || cd.offset / width > 3)
            return false;
        slot_comp[cd.offset / width] = c + 1;
        num_comps++;
    }
    int depth = width + QV_MIN(pad, 0);
    bool yuv = d.flags & QV_FMTFLAG_YUV;
    int comps[4], n = 0;
    if (yuv) {
        if (num_comps < 1)
            return false;
        for (int c = 1; c <= 4; c++) {
            if (d.comps[c - 1].size)
                comps[n++] = c;
        }
    } else {
        if (num_comps < 3)
            return false;
        const int order[4] = {2, 3, 1, 4};
        for (int c : order) {
            if (d.comps[c - 1].size)
                comps[n++] = c;
        }
    }
    int bytes = depth <= 8 ? 1 : 2;
    qv_regular_imgfmt r = planar_regular(QV_COMPONENT_TYPE_UINT, bytes, depth - 8 * bytes, comps, n, 0, 0,
                                         yuv ? QV_CSP_AUTO : QV_CSP_RGB);
    int first = slot_comp[0] ? 0 : 1;
    rp->scanline_fn = repack_find_packed(rp->pack, d.bpp[0], width, num_comps, first);
    if (!rp->scanline_fn)
        return false;
    int planar = qv_find_regular_imgfmt(&r);
    if (!planar)
        return false;
    for (int k = 0; k < num_comps; k++)
        rp->plane_of[k] = plane_of_component(r, slot_comp[first + k]);
    for (int k = 0; k < num_comps; k++) {
        if (rp->plane_of[k] < 0)
            return false;
    }
    rp->planar_fmt = planar;
    rp->line_fn = packed_repack;
    return true;
}

bool setup_fringe_rgb(qv_repack *rp)
{
    qv_imgfmt_desc d = qv_imgfmt_get_desc(rp->packed_fmt);
    int bits = d.bpp[0];
    if (!(d.flags & QV_FMTFLAG_COMPS) || d.num_planes != 1 || (bits != 8 && bits != 16) ||
        qv_imgfmt_get_forced_csp(rp->packed_fmt) != QV_CSP_RGB || d.comps[3].size)
        return false;
    int min_w = 8, max_w = 0;
    for (int c = 0; c < 3; c++) {
        const qv_imgfmt_comp_desc &cd = d.comps[c];
        if (cd.size < 1 || cd.size > 8 || cd.pad)
            return false;
        min_w = QV_MIN(min_w, (int)cd.size);
        max_w = QV_MAX(max_w, (int)cd.size);
    }
    int depth = (rp->flags & REPACK_CREATE_ROUND_DOWN) ? min_w : max_w;
    if (rp->flags & REPACK_CREATE_EXPAND_8BIT)
        depth = 8;
    int comps[3] = {2, 3, 1};
    qv_regular_imgfmt r = planar_regular(QV_COMPONENT_TYPE_UINT, 1, depth - 8, comps, 3, 0, 0, QV_CSP_RGB);
    rp->planar_fmt = qv_find_regular_imgfmt(&r);
    if (!rp->planar_fmt)
        return false;
    rp->rgb_lut = (uint8_t *)ta_xzalloc_size(rp, 256 * 3);
    for (int c = 0; c < 3; c++) {
        int s = d.comps[c].size;
        unsigned D = (1u << depth) - 1, S = (1u << s) - 1;
        for (unsigned i = 0; i < 256; i++) {
            unsigned v = rp->pack ? (i * S + D / 2) / D : ((i & S) * D) / S;
            rp->rgb_lut[c * 256 + i] = (uint8_t)QV_MIN(v, 255u);
        }
        rp->rgb_shifts[c] = d.comps[c].offset;
    }
    rp->line_fn = fringe_rgb_repack;
    rp->plane_of[0] = 2;
    rp->plane_of[1] = 0;
    rp->plane_of[2] = 1;
    rp->comp_size = (bits + 7) / 8;
    qv_assert(rp->comp_size == 1 || rp->comp_size == 2);
    if (d.endian_shift) {
        qv_assert(rp->comp_size == 2 && (1 << d.endian_shift) == 2);
        rp->endian_size = 2;
    }
    return true;
}

bool setup_packed_yuv(qv_repack *rp)
{
    qv_imgfmt_desc d = qv_imgfmt_get_desc(rp->packed_fmt);
    uint8_t luma[4] = {};
    if (!(d.flags & QV_FMTFLAG_PACKED_SUBSAMPLED) || qv_imgfmt_desc_get_num_comps(&d) != 3 || d.align_x > 4 ||
        !qv_imgfmt_get_packed_yuv_locations(rp->packed_fmt, luma))
        return false;
    int w = d.comps[0].size;
    for (int c = 0; c < 4; c++) {
        const qv_imgfmt_comp_desc &cd = d.comps[c];
        if (c < 3 && !cd.size)
            return false;
        if (cd.size && (cd.size != w || cd.pad < 0 || cd.offset % w))
            return false;
    }
    for (int n = 0; n < d.align_x; n++) {
        if (luma[n] % w)
            return false;
        rp->yuv_slots[n] = luma[n] / w;
    }
    rp->yuv_slots[4] = d.comps[1].offset / w;
    rp->yuv_slots[5] = d.comps[2].offset / w;
    rp->yuv_fn = repack_find_packed_yuv(rp->pack, w, d.align_x);
    if (!rp->yuv_fn)
        return false;
    int comps[3] = {1, 2, 3};
    qv_regular_imgfmt r = planar_regular(QV_COMPONENT_TYPE_UINT, w / 8, 0, comps, 3, d.chroma_xs, 0, QV_CSP_AUTO);
    rp->planar_fmt = qv_find_regular_imgfmt(&r);
    if (!rp->planar_fmt)
        return false;
    rp->line_fn = fringe_yuv_repack;
    if (d.endian_shift) {
        rp->endian_size = 1 << d.endian_shift;
        qv_assert(rp->endian_size == 2);
    }
    return true;
}

bool float_twin(int planar_fmt, int *out)
{
    qv_regular_imgfmt r;
    if (!qv_get_regular_imgfmt(&r, planar_fmt))
        return false;
    r.component_type = QV_COMPONENT_TYPE_FLOAT;
    r.component_size = 4;
    r.component_pad = 0;
    *out = qv_find_regular_imgfmt(&r);
    return *out != 0;
}

void add_step(qv_repack *rp, repack_step_type type, int in_fmt, int out_fmt)
{
    qv_assert(rp->step_count < 4);
    repack_step *st = &rp->steps[rp->step_count++];
    st->type = type;
    st->fmt[0] = qv_imgfmt_get_desc(in_fmt);
    st->fmt[1] = qv_imgfmt_get_desc(out_fmt);
}

bool planar_is_single_component(int fmt)
{
    qv_regular_imgfmt r;
    if (!qv_get_regular_imgfmt(&r, fmt) || r.num_planes > 4)
        return false;
    for (int p = 0; p < r.num_planes; p++) {
        if (r.planes[p].num_components != 1 || r.planes[p].components[0] < 1 || r.planes[p].components[0] > 4)
            return false;
    }
    return true;
}

bool setup_format_ne(qv_repack *rp)
{
    if (!setup_nv(rp) && !setup_misc(rp) && !setup_packed(rp) && !setup_fringe_rgb(rp) && !setup_packed_yuv(rp))
        rp->planar_fmt = rp->packed_fmt;
    if (!rp->planar_fmt || !planar_is_single_component(rp->planar_fmt))
        return false;
    if (rp->packed_fmt != rp->user_fmt) {
        if (qv_find_other_endian(rp->packed_fmt) != rp->user_fmt)
            return false;
        rp->endian_size = 1 << qv_imgfmt_get_desc(rp->user_fmt).endian_shift;
        if (!qv_imgfmt_get_desc(rp->packed_fmt).endian_shift && rp->endian_size != 2 && rp->endian_size != 4)
            return false;
    }
    rp->packed_desc = qv_imgfmt_get_desc(rp->packed_fmt);
    rp->planar_desc = qv_imgfmt_get_desc(rp->planar_fmt);
    if (rp->flags & REPACK_CREATE_PLANAR_F32) {
        int ffmt;
        if (!float_twin(rp->planar_fmt, &ffmt))
            return false;
        if (ffmt != rp->planar_fmt) {
            qv_regular_imgfmt r;
            qv_get_regular_imgfmt(&r, rp->planar_fmt);
            if (r.component_type != QV_COMPONENT_TYPE_UINT || (r.component_size != 1 && r.component_size != 2))
                return false;
            rp->f32_comp_size = r.component_size;
            rp->f32_sys = QV_CSP_COUNT;
            rp->f32_levels = QV_CSP_LEVELS_COUNT;
            add_step(rp, REPACK_STEP_FLOAT, ffmt, rp->planar_fmt);
        }
    }
    // A planar format converted to float needs no copy between the two.
    bool copy_only = !rp->line_fn && rp->planar_fmt == rp->packed_fmt;
    if (!copy_only || !rp->step_count)
        add_step(rp, REPACK_STEP_REPACK, rp->planar_fmt, rp->packed_fmt);
    if (rp->endian_size)
        add_step(rp, REPACK_STEP_ENDIAN, rp->packed_fmt, rp->user_fmt);
    if (!rp->pack) {
        for (int i = 0; i < rp->step_count / 2; i++) {
            repack_step t = rp->steps[i];
            rp->steps[i] = rp->steps[rp->step_count - 1 - i];
            rp->steps[rp->step_count - 1 - i] = t;
        }
        for (int i = 0; i < rp->step_count; i++) {
            qv_imgfmt_desc t = rp->steps[i].fmt[0];
            rp->steps[i].fmt[0] = rp->steps[i].fmt[1];
            rp->steps[i].fmt[1] = t;
        }
    }
    for (int i = 0; i + 1 < rp->step_count; i++)
        qv_assert(rp->steps[i].fmt[1].id == rp->steps[i + 1].fmt[0].id);
    return true;
}

void reset_setup(qv_repack *rp)
{
    rp->step_count = 0;
    rp->planar_fmt = 0;
    rp->line_fn = nullptr;
    rp->luma_passthrough = false;
    rp->endian_size = 0;
    rp->scanline_fn = nullptr;
    rp->comp_size = 0;
    ta_free(rp->rgb_lut);
    rp->rgb_lut = nullptr;
}

}  // namespace

qv_repack *qv_repack_create_planar(int imgfmt, bool pack, int flags)
{
    qv_repack *rp = ta_xnew(nullptr, qv_repack);
    rp->pack = pack;
    rp->flags = flags;
    rp->user_fmt = rp->packed_fmt = imgfmt;
    if (setup_format_ne(rp))
        return rp;
    reset_setup(rp);
    rp->packed_fmt = qv_find_other_endian(imgfmt);
    if (rp->packed_fmt && setup_format_ne(rp))
        return rp;
    ta_free(rp);
    return nullptr;
}

int qv_repack_get_format_src(qv_repack *rp)
{
    return rp->steps[0].fmt[0].id;
}

int qv_repack_get_format_dst(qv_repack *rp)
{
    return rp->steps[rp->step_count - 1].fmt[1].id;
}

int qv_repack_get_align_x(qv_repack *rp)
{
    return rp->packed_desc.align_x;
}

int qv_repack_get_align_y(qv_repack *rp)
{
    return rp->packed_desc.align_y;
}

static void update_float_factors(qv_repack *rp, const qv_image *packed_side)
{
    qv_csp sys = packed_side->params.repr.sys;
    qv_csp_levels levels = packed_side->params.repr.levels;
    if (sys == rp->f32_sys && levels == rp->f32_levels)
        return;
    qv_regular_imgfmt r;
    qv_assert(qv_get_regular_imgfmt(&r, rp->planar_fmt));
    for (int i = 0; i < r.num_planes; i++) {
        int bits = r.component_size * 8 + QV_MIN(r.component_pad, 0);
        double m, o;
        qv_get_csp_uint_mul(sys, levels, bits, r.planes[i].components[0], &m, &o);
        rp->f32_mul[i] = (float)(rp->pack ? 1 / m : m);
        rp->f32_add[i] = (float)(rp->pack ? -o : o);
        rp->f32_max[i] = (1u << bits) - 1;
    }
    rp->f32_sys = sys;
    rp->f32_levels = levels;
}

bool repack_config_buffers(qv_repack *rp, int, qv_image *dst, int, qv_image *src, bool *enable_passthrough)
{
    rp->configured = false;
    qv_assert(dst && src);
    qv_assert(dst->imgfmt == qv_repack_get_format_dst(rp) && src->imgfmt == qv_repack_get_format_src(rp));
    int buf_w = QV_MAX(dst->w, src->w);
    for (int i = 0; i < rp->step_count; i++)
        rp->steps[i].buf[0] = rp->steps[i].buf[1] = nullptr;
    rp->steps[0].buf[0] = src;
    rp->steps[rp->step_count - 1].buf[1] = dst;
    for (int i = 0; i < rp->step_count; i++) {
        repack_step *st = &rp->steps[i];
        if (!st->buf[0])
            st->buf[0] = rp->steps[i - 1].buf[1];
        if (!st->buf[1]) {
            qv_image *t = st->tmp_img;
            if (!t || t->imgfmt != st->fmt[1].id || t->w != buf_w || t->h != st->fmt[1].align_y) {
                ta_free(st->tmp_img);
                st->tmp_img = qv_image_alloc(st->fmt[1].id, buf_w, st->fmt[1].align_y);
                if (!st->tmp_img)
                    return false;
                ta_set_parent(st->tmp_img, rp);
            }
            st->buf[1] = st->tmp_img;
        }
        st->is_user_buf[0] = st->buf[0] == src || st->buf[0] == dst;
        st->is_user_buf[1] = st->buf[1] == src || st->buf[1] == dst;
    }
    int planes = rp->planar_desc.num_planes;
    for (int p = 0; p < planes; p++) {
        bool handled = rp->line_fn && (!rp->luma_passthrough || p > 0);
        if (!enable_passthrough) {
            rp->copy_planes[p] = !handled;
        } else if (rp->step_count > 1 || rp->steps[0].type != REPACK_STEP_REPACK || handled) {
            rp->copy_planes[p] = !handled;
            enable_passthrough[p] = false;
        } else {
            rp->copy_planes[p] = !enable_passthrough[p];
        }
    }
    if (enable_passthrough) {
        for (int p = planes; p < 4; p++)
            enable_passthrough[p] = false;
    }
    bool float_and_copy = rp->step_count == 2 && !rp->endian_size;
    for (int p = 0; p < 4; p++)
        rp->float_direct[p] = float_and_copy && p < planes && rp->copy_planes[p];
    for (int i = 0; i < rp->step_count; i++) {
        if (rp->steps[i].type == REPACK_STEP_FLOAT)
            update_float_factors(rp, rp->pack ? dst : src);
    }
    rp->configured = true;
    return true;
}

static void run_repack_step(qv_repack *rp, repack_step *st, int in_x, int in_y, int out_x, int out_y, int w)
{
    qv_image *in = st->buf[0], *out = st->buf[1];
    qv_image *a = rp->pack ? out : in, *b = rp->pack ? in : out;
    int a_x = rp->pack ? out_x : in_x, a_y = rp->pack ? out_y : in_y;
    int b_x = rp->pack ? in_x : out_x, b_y = rp->pack ? in_y : out_y;
    if (rp->line_fn)
        rp->line_fn(rp, a, a_x, a_y, b, b_x, b_y, w);
    for (int p = 0; p < in->num_planes; p++) {
        if (!rp->copy_planes[p] || rp->float_direct[p])
            continue;
        qv_assert(in->fmt.bpp[p] == out->fmt.bpp[p]);
        int rows = (1 << out->fmt.chroma_ys) - (1 << out->fmt.ys[p]) + 1;
        for (int y = 0; y < rows; y++) {
            void *d = qv_image_pixel_ptr_ny(out, p, out_x, out_y + y);
            const void *s = qv_image_pixel_ptr_ny(in, p, in_x, in_y + y);
            memcpy(d, s, qv_image_plane_bytes(out, p, out_x, w));
        }
    }
}

static void run_endian_step(qv_repack *rp, repack_step *st, int in_x, int in_y, int out_x, int out_y, int w)
{
    qv_image *in = st->buf[0], *out = st->buf[1];
    qv_assert(in->num_planes == out->num_planes);
    for (int p = 0; p < out->num_planes; p++) {
        int bytes = out->fmt.bpp[p] / 8;
        qv_assert(in->fmt.bpp[p] / 8 == bytes);
        int words = qv_chroma_div_up(w, out->fmt.xs[p]) * (bytes / rp->endian_size);
        int rows = (1 << out->fmt.chroma_ys) - (1 << out->fmt.ys[p]) + 1;
        for (int y = 0; y < rows; y++) {
            void *d = qv_image_pixel_ptr_ny(out, p, out_x, out_y + y);
            const void *s = qv_image_pixel_ptr_ny(in, p, in_x, in_y + y);
            repack_byte_swap(d, s, words, rp->endian_size);
        }
    }
}

// user_* is the caller's integer image and position, for float_direct planes.
static void run_float_step(qv_repack *rp, repack_step *st, int in_x, int in_y, int out_x, int out_y, int w,
                           qv_image *user, int user_x, int user_y)
{
    qv_assert(rp->f32_comp_size == 1 || rp->f32_comp_size == 2);
    qv_image *in = st->buf[0], *out = st->buf[1];
    qv_image *a = rp->pack ? out : in, *b = rp->pack ? in : out; // a integer, b float
    int a_x = rp->pack ? out_x : in_x, a_y = rp->pack ? out_y : in_y;
    int b_x = rp->pack ? in_x : out_x, b_y = rp->pack ? in_y : out_y;
    for (int i = 0; i < b->num_planes; i++) {
        int rows = (1 << b->fmt.chroma_ys) - (1 << b->fmt.ys[i]) + 1;
        bool direct = rp->float_direct[i];
        for (int y = 0; y < rows; y++) {
            void *pa = direct ? qv_image_pixel_ptr_ny(user, i, user_x, user_y + y)
                              : qv_image_pixel_ptr_ny(a, i, a_x, a_y + y);
            float *pb = (float *)qv_image_pixel_ptr_ny(b, i, b_x, b_y + y);
            repack_float_line(rp->pack, rp->f32_comp_size, pa, pb, w >> b->fmt.xs[i], rp->f32_max[i],
                              rp->f32_mul[i], rp->f32_add[i]);
        }
    }
}

void repack_line(qv_repack *rp, int dst_x, int dst_y, int src_x, int src_y, int w)
{
    qv_assert(rp->configured);
    repack_step *first = &rp->steps[0], *last = &rp->steps[rp->step_count - 1];
    const qv_image *src = first->buf[0], *dst = last->buf[1];
    qv_assert(dst_x >= 0 && dst_y >= 0 && src_x >= 0 && src_y >= 0 && w >= 0);
    int dax = dst->fmt.align_x, sax = src->fmt.align_x;
    qv_assert(dst_x + w <= (dst->w + dax - 1) / dax * dax && src_x + w <= (src->w + sax - 1) / sax * sax);
    qv_assert(dst_y < dst->h && src_y < src->h);
    qv_assert(!(dst_x % dax) && !(src_x % sax) && !(w & ((1 << src->fmt.chroma_xs) - 1)));
    qv_assert(!(dst_y % dst->fmt.align_y) && !(src_y % src->fmt.align_y));
    for (int i = 0; i < rp->step_count; i++) {
        repack_step *st = &rp->steps[i];
        int in_x = st->is_user_buf[0] ? src_x : 0, in_y = st->is_user_buf[0] ? src_y : 0;
        int out_x = st->is_user_buf[1] ? dst_x : 0, out_y = st->is_user_buf[1] ? dst_y : 0;
        switch (st->type) {
        case REPACK_STEP_REPACK: run_repack_step(rp, st, in_x, in_y, out_x, out_y, w); break;
        case REPACK_STEP_ENDIAN: run_endian_step(rp, st, in_x, in_y, out_x, out_y, w); break;
        case REPACK_STEP_FLOAT:
            if (rp->pack)
                run_float_step(rp, st, in_x, in_y, out_x, out_y, w, last->buf[1], dst_x, dst_y);
            else
                run_float_step(rp, st, in_x, in_y, out_x, out_y, w, first->buf[0], src_x, src_y);
            break;
        }
    }
}
