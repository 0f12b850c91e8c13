#include "video/image.h"

#include <string.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/mem.h>
}

#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

constexpr int64_t kMaxPixels = 268435454; // (w + 128) * (h + 128) at most

int64_t align_up(int64_t v, int64_t a)
{
    return a > 0 ? (v + a - 1) / a * a : v;
}

struct Layout {
    int stride[QV_MAX_PLANES];
    int64_t offset[QV_MAX_PLANES]; // -1 for a plane of size 0
    int64_t size;
};

// Plane layout of a picture; false when the format or size is refused. All
// arithmetic is 64-bit and the size limit is checked before anything else
// is derived from the size, so no product can wrap.
bool image_layout(int imgfmt, int w, int h, int stride_align, Layout *out)
{
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(imgfmt);
    if (!desc.id || (desc.flags & QV_FMTFLAG_HW))
        return false;
    for (int p = 0; p < desc.num_planes; p++) {
        if (!desc.bpp[p])
            return false; // a layout the descriptor cannot express
    }
    int64_t w1 = align_up(w, desc.align_x), h1 = align_up(h, desc.align_y);
    if (w1 <= 0 || h1 < 1 || !qv_image_size_within_limit(w1, h1))
        return false;
    int64_t h2 = align_up(h1, 32);
    int64_t sizes[QV_MAX_PLANES];
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        int64_t line = ((w1 + (1 << desc.xs[p]) - 1) >> desc.xs[p]) * desc.bpp[p];
        line = (line + 7) / 8;
        int64_t stride = align_up(line, stride_align);
        out->stride[p] = (int)stride;
        sizes[p] = stride * (h2 >> desc.ys[p]);
    }
    if (desc.flags & QV_FMTFLAG_PAL8)
        sizes[1] = 1024;
    out->size = 0;
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        out->offset[p] = sizes[p] ? out->size : -1;
        out->size += sizes[p];
    }
    return true;
}

void image_destructor(void *ptr)
{
    qv_image *img = (qv_image *)ptr;
    for (AVBufferRef *&b : img->bufs)
        av_buffer_unref(&b);
    av_buffer_unref(&img->hwctx);
    av_buffer_unref(&img->icc_profile);
    av_buffer_unref(&img->a53_cc);
    av_buffer_unref(&img->dovi);
    av_buffer_unref(&img->film_grain);
    for (int n = 0; n < img->num_ff_side_data; n++)
        av_buffer_unref(&img->ff_side_data[n].buf);
    ta_free(img->ff_side_data);
}

qv_image *new_record(const qv_image *copy_of)
{
    qv_image *img = ta_xnew(nullptr, qv_image);
    if (copy_of)
        *img = *copy_of;
    ta_set_destructor(img, image_destructor);
    return img;
}

void clear_refs(qv_image *img)
{
    for (AVBufferRef *&b : img->bufs)
        b = nullptr;
    img->hwctx = img->icc_profile = img->a53_cc = img->dovi = img->film_grain = nullptr;
    img->ff_side_data = nullptr;
    img->num_ff_side_data = 0;
}

AVBufferRef *xref(AVBufferRef *buf)
{
    if (!buf)
        return nullptr;
    AVBufferRef *ref = av_buffer_ref(buf);
    qv_assert(ref); // out of memory stops the program
    return ref;
}

void set_planes(qv_image *img, uint8_t *base, const Layout &layout)
{
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        img->planes[p] = layout.offset[p] >= 0 ? base + layout.offset[p] : nullptr;
        img->stride[p] = layout.stride[p];
    }
}

// A new image owning buf, with its planes laid out from base.
qv_image *image_over(AVBufferRef *buf, uint8_t *base, int imgfmt, int w, int h, const Layout &layout)
{
    qv_image *img = new_record(nullptr);
    img->bufs[0] = buf;
    qv_image_setfmt(img, imgfmt);
    qv_image_set_size(img, w, h);
    set_planes(img, base, layout);
    return img;
}

struct CustomRef {
    void *arg;
    void (*free)(void *arg);
};

void custom_ref_free(void *opaque, uint8_t *)
{
    CustomRef *ref = (CustomRef *)opaque;
    ref->free(ref->arg);
    ta_free(ref);
}

}  // namespace

bool qv_image_size_within_limit(int64_t w, int64_t h)
{
    if (w < 0 || h < 0 || w > kMaxPixels || h > kMaxPixels)
        return false;
    return (w + 128) * (h + 128) <= kMaxPixels;
}

int64_t qv_image_get_alloc_size(int imgfmt, int w, int h, int stride_align)
{
    Layout layout;
    return image_layout(imgfmt, w, h, stride_align, &layout) ? layout.size : -1;
}

qv_image *qv_image_alloc(int imgfmt, int w, int h)
{
    Layout layout;
    if (!image_layout(imgfmt, w, h, 64, &layout) || layout.size + 64 > INT32_MAX)
        return nullptr;
    AVBufferRef *buf = av_buffer_alloc((size_t)(layout.size + 64));
    if (!buf)
        return nullptr;
    return image_over(buf, (uint8_t *)align_up((intptr_t)buf->data, 64), imgfmt, w, h, layout);
}

qv_image *qv_image_from_buffer(int imgfmt, int w, int h, int stride_align, uint8_t *buffer,
                               int buffer_size, void *free_opaque, void (*free_fn)(void *opaque, uint8_t *data))
{
    Layout layout;
    if (!image_layout(imgfmt, w, h, stride_align, &layout) || buffer_size < layout.size)
        return nullptr;
    uint8_t *base = (uint8_t *)align_up((intptr_t)buffer, stride_align > 0 ? stride_align : 1);
    if (buffer_size - layout.size < base - buffer)
        return nullptr;
    AVBufferRef *buf = av_buffer_create(buffer, buffer_size, free_fn, free_opaque, 0);
    if (!buf)
        return nullptr;
    return image_over(buf, base, imgfmt, w, h, layout);
}

qv_image *qv_image_new_ref(qv_image *img)
{
    if (!img)
        return nullptr;
    if (!img->bufs[0])
        return qv_image_new_copy(img);
    qv_image *ref = new_record(img);
    for (AVBufferRef *&b : ref->bufs)
        b = xref(b);
    ref->hwctx = xref(ref->hwctx);
    ref->icc_profile = xref(ref->icc_profile);
    ref->a53_cc = xref(ref->a53_cc);
    ref->dovi = xref(ref->dovi);
    ref->film_grain = xref(ref->film_grain);
    ref->ff_side_data = (qv_ff_side_data *)ta_xmemdup(nullptr, img->ff_side_data,
                                                      img->num_ff_side_data * sizeof(qv_ff_side_data));
    for (int n = 0; n < ref->num_ff_side_data; n++)
        ref->ff_side_data[n].buf = xref(ref->ff_side_data[n].buf);
    return ref;
}

qv_image *qv_image_new_dummy_ref(qv_image *img)
{
    qv_image *dummy = new_record(img);
    clear_refs(dummy);
    return dummy;
}

qv_image *qv_image_new_custom_ref(qv_image *img, void *arg, void (*free)(void *arg))
{
    CustomRef *holder = ta_xnew(nullptr, CustomRef);
    *holder = {arg, free};
    AVBufferRef *buf = av_buffer_create(nullptr, 0, custom_ref_free, holder, AV_BUFFER_FLAG_READONLY);
    if (!buf) {
        ta_free(holder);
        return nullptr;
    }
    qv_image *res = qv_image_new_dummy_ref(img);
    res->bufs[0] = buf;
    return res;
}

qv_image *qv_image_new_copy(qv_image *img)
{
    qv_image *copy = qv_image_alloc(img->imgfmt, img->w, img->h);
    if (!copy)
        return nullptr;
    qv_image_copy(copy, img);
    qv_image_copy_attributes(copy, img);
    return copy;
}

void qv_image_setfmt(qv_image *img, int fmt)
{
    qv_image_sethwfmt(img, fmt, 0);
}

static qv_bit_encoding common_bit_encoding(const qv_imgfmt_desc *fmt)
{
    int n = qv_imgfmt_desc_get_num_comps(fmt);
    qv_bit_encoding first = {};
    for (int c = 0; c < QV_MIN(n, 3); c++) {
        const qv_imgfmt_comp_desc &d = fmt->comps[c];
        qv_bit_encoding b = {d.size, d.size - (d.pad < 0 ? -d.pad : d.pad), d.pad > 0 ? d.pad : 0};
        if (c == 0)
            first = b;
        else if (!qv_bit_encoding_equal(&first, &b))
            return {};
    }
    return first;
}

void qv_image_sethwfmt(qv_image *img, int fmt, int hw_subfmt)
{
    img->fmt = qv_imgfmt_get_desc(hw_subfmt ? hw_subfmt : fmt);
    img->imgfmt = img->params.imgfmt = fmt;
    img->params.hw_subfmt = hw_subfmt;
    img->num_planes = img->fmt.num_planes;
    img->params.repr.alpha = (img->fmt.flags & QV_FMTFLAG_ALPHA) ? QV_ALPHA_STRAIGHT : QV_ALPHA_NONE;
    img->params.repr.bits = common_bit_encoding(&img->fmt);
}

void qv_image_set_size(qv_image *img, int w, int h)
{
    qv_assert(w >= 0 && h >= 0);
    img->w = img->params.w = w;
    img->h = img->params.h = h;
}

void qv_image_set_params(qv_image *img, const qv_image_params *params)
{
    qv_image_params copy = *params; // params may point into img
    qv_image_setfmt(img, copy.imgfmt);
    qv_image_set_size(img, copy.w, copy.h);
    img->params = copy;
}

int qv_chroma_div_up(int size, int shift)
{
    return (size + (1 << shift) - 1) >> shift;
}

int qv_image_plane_w(const qv_image *img, int plane)
{
    return qv_chroma_div_up(img->w, img->fmt.xs[plane]);
}

int qv_image_plane_h(const qv_image *img, int plane)
{
    return qv_chroma_div_up(img->h, img->fmt.ys[plane]);
}

bool qv_image_is_writeable(qv_image *img)
{
    for (AVBufferRef *b : img->bufs) {
        if (!b)
            break;
        if (!av_buffer_is_writable(b))
            return false;
    }
    return true;
}

bool qv_image_make_writeable(qv_image *img)
{
    if (qv_image_is_writeable(img))
        return true;
    qv_image *copy = qv_image_alloc(img->imgfmt, img->w, img->h);
    if (!copy)
        return false;
    qv_image_copy(copy, img);
    qv_image_copy_attributes(copy, img);
    qv_image_steal_data(img, copy);
    qv_assert(qv_image_is_writeable(img));
    return true;
}

void qv_image_steal_data(qv_image *dst, qv_image *src)
{
    qv_assert(dst->imgfmt == src->imgfmt && dst->w == src->w && dst->h == src->h);
    qv_assert(dst->bufs[0] && src->bufs[0]);
    image_destructor(dst);
    ta_free_children(dst);
    *dst = *src;
    *src = {};
    ta_free(src);
}

void qv_image_unref_data(qv_image *img)
{
    for (int p = 0; p < QV_MAX_PLANES; p++) {
        img->planes[p] = nullptr;
        img->stride[p] = 0;
        av_buffer_unref(&img->bufs[p]);
    }
}

void qv_image_setrefp(qv_image **p_img, qv_image *new_value)
{
    if (*p_img == new_value)
        return;
    ta_free(*p_img);
    *p_img = qv_image_new_ref(new_value);
}

void qv_image_unrefp(qv_image **p_img)
{
    ta_free(*p_img);
    *p_img = nullptr;
}

void memcpy_pic(void *dst, const void *src, int bytes_per_line, int height, int dst_stride, int src_stride)
{
    if (bytes_per_line == dst_stride && dst_stride == src_stride && height) {
        memcpy(dst, src, (size_t)bytes_per_line * height);
        return;
    }
    for (int y = 0; y < height; y++) {
        memcpy(dst, src, bytes_per_line);
        dst = (uint8_t *)dst + dst_stride;
        src = (const uint8_t *)src + src_stride;
    }
}

void memset_pic(void *dst, int fill, int bytes_per_line, int height, int stride)
{
    if (bytes_per_line == stride && height) {
        memset(dst, fill, (size_t)stride * height);
        return;
    }
    for (int y = 0; y < height; y++) {
        memset(dst, fill, bytes_per_line);
        dst = (uint8_t *)dst + stride;
    }
}

void memset16_pic(void *dst, int fill, int unit16_per_line, int height, int stride)
{
    if (fill == 0) {
        memset_pic(dst, 0, unit16_per_line * 2, height, stride);
        return;
    }
    for (int y = 0; y < height; y++) {
        uint16_t *line = (uint16_t *)((uint8_t *)dst + (ptrdiff_t)y * stride);
        for (int x = 0; x < unit16_per_line; x++)
            line[x] = (uint16_t)fill;
    }
}

void qv_image_copy(qv_image *dst, const qv_image *src)
{
    qv_assert(dst->imgfmt == src->imgfmt && dst->w == src->w && dst->h == src->h);
    qv_assert(qv_image_is_writeable(dst));
    for (int p = 0; p < dst->num_planes; p++) {
        int line = (int)(((int64_t)qv_image_plane_w(dst, p) * dst->fmt.bpp[p] + 7) / 8);
        memcpy_pic(dst->planes[p], src->planes[p], line, qv_image_plane_h(dst, p), dst->stride[p],
                   src->stride[p]);
    }
    if (dst->fmt.flags & QV_FMTFLAG_PAL8)
        memcpy(dst->planes[1], src->planes[1], 1024);
}

void qv_image_crop(qv_image *img, int x0, int y0, int x1, int y1)
{
    qv_assert(x0 >= 0 && y0 >= 0 && x0 <= x1 && y0 <= y1 && x1 <= img->w && y1 <= img->h);
    qv_assert(!(x0 & (img->fmt.align_x - 1)) && !(y0 & (img->fmt.align_y - 1)));
    for (int p = 0; p < img->num_planes; p++) {
        img->planes[p] += (ptrdiff_t)(y0 >> img->fmt.ys[p]) * img->stride[p] +
                          (ptrdiff_t)(x0 >> img->fmt.xs[p]) * img->fmt.bpp[p] / 8;
    }
    qv_image_set_size(img, x1 - x0, y1 - y0);
}

void qv_image_crop_rc(qv_image *img, qv_rect rc)
{
    qv_image_crop(img, rc.x0, rc.y0, rc.x1, rc.y1);
}

void qv_image_vflip(qv_image *img)
{
    for (int p = 0; p < img->num_planes; p++) {
        img->planes[p] += (ptrdiff_t)(qv_image_plane_h(img, p) - 1) * img->stride[p];
        img->stride[p] = -img->stride[p];
    }
}

int qv_image_plane_bytes(const qv_image *img, int plane, int x, int w)
{
    int ax = img->fmt.align_x;
    int x1 = (x + w + ax - 1) / ax * ax, x0 = x / ax * ax;
    int bpp = img->fmt.bpp[plane], xs = img->fmt.xs[plane];
    return (int)(((int64_t)(x1 >> xs) * bpp) / 8 - ((int64_t)(x0 >> xs) * bpp) / 8);
}

void *qv_image_pixel_ptr_ny(const qv_image *img, int plane, int x, int y)
{
    qv_assert(!(x % img->fmt.align_x));
    qv_assert(!(y % (1 << img->fmt.ys[plane])));
    return img->planes[plane] + (ptrdiff_t)img->stride[plane] * (y >> img->fmt.ys[plane]) +
           (ptrdiff_t)(x >> img->fmt.xs[plane]) * img->fmt.bpp[plane] / 8;
}

void *qv_image_pixel_ptr(const qv_image *img, int plane, int x, int y)
{
    qv_assert(!(y % img->fmt.align_y));
    return qv_image_pixel_ptr_ny(img, plane, x, y);
}

size_t qv_image_approx_byte_size(const qv_image *img)
{
    size_t size = sizeof(*img);
    for (AVBufferRef *b : img->bufs) {
        if (b)
            size += b->size;
    }
    return size;
}
