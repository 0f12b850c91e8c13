#include "video/img_format.h"

#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "common/common.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

// Own numbers paired with libav formats. Own to libav takes the first row
// with the own number; the last two rows only map libav to own.
struct FormatPair {
    int imgfmt;
    AVPixelFormat pixfmt;
};

const FormatPair format_pairs[] = {
    {IMGFMT_444P, AV_PIX_FMT_YUV444P},         {IMGFMT_420P, AV_PIX_FMT_YUV420P},
    {IMGFMT_Y8, AV_PIX_FMT_GRAY8},             {IMGFMT_Y16, AV_PIX_FMT_GRAY16LE},
    {IMGFMT_UYVY, AV_PIX_FMT_UYVY422},         {IMGFMT_NV12, AV_PIX_FMT_NV12},
    {IMGFMT_P010, AV_PIX_FMT_P010LE},          {IMGFMT_ARGB, AV_PIX_FMT_ARGB},
    {IMGFMT_BGRA, AV_PIX_FMT_BGRA},            {IMGFMT_ABGR, AV_PIX_FMT_ABGR},
    {IMGFMT_RGBA, AV_PIX_FMT_RGBA},            {IMGFMT_BGR24, AV_PIX_FMT_BGR24},
    {IMGFMT_RGB24, AV_PIX_FMT_RGB24},          {IMGFMT_0RGB, AV_PIX_FMT_0RGB},
    {IMGFMT_BGR0, AV_PIX_FMT_BGR0},            {IMGFMT_0BGR, AV_PIX_FMT_0BGR},
    {IMGFMT_RGB0, AV_PIX_FMT_RGB0},            {IMGFMT_RGBA64, AV_PIX_FMT_RGBA64LE},
    {IMGFMT_RGB565, AV_PIX_FMT_RGB565LE},      {IMGFMT_PAL8, AV_PIX_FMT_PAL8},
    {IMGFMT_VDPAU, AV_PIX_FMT_VDPAU},          {IMGFMT_D3D11, AV_PIX_FMT_D3D11},
    {IMGFMT_DXVA2, AV_PIX_FMT_DXVA2_VLD},      {IMGFMT_MMAL, AV_PIX_FMT_MMAL},
    {IMGFMT_MEDIACODEC, AV_PIX_FMT_MEDIACODEC}, {IMGFMT_CUDA, AV_PIX_FMT_CUDA},
    {IMGFMT_RGB30, AV_PIX_FMT_X2RGB10LE},      {IMGFMT_VAAPI, AV_PIX_FMT_VAAPI},
    {IMGFMT_VIDEOTOOLBOX, AV_PIX_FMT_VIDEOTOOLBOX}, {IMGFMT_VULKAN, AV_PIX_FMT_VULKAN},
    {IMGFMT_DRMPRIME, AV_PIX_FMT_DRM_PRIME},
    {IMGFMT_444P, AV_PIX_FMT_YUVJ444P},        {IMGFMT_420P, AV_PIX_FMT_YUVJ420P},
};

// Own formats 1027..1053: name and partial descriptor.
struct OwnFormat {
    const char *name;
    qv_imgfmt_desc desc;
};

constexpr qv_imgfmt_comp_desc C(int p, int o, int s, int pd)
{
    qv_imgfmt_comp_desc c{};
    c.plane = (uint8_t)p;
    c.offset = (uint8_t)o;
    c.size = (uint8_t)s;
    c.pad = (int8_t)pd;
    return c;
}

constexpr qv_imgfmt_desc row(int flags, int xs, int ys, qv_imgfmt_comp_desc c0 = {}, qv_imgfmt_comp_desc c1 = {},
                             qv_imgfmt_comp_desc c2 = {}, qv_imgfmt_comp_desc c3 = {})
{
    qv_imgfmt_desc d{};
    d.flags = flags;
    d.chroma_xs = (int8_t)xs;
    d.chroma_ys = (int8_t)ys;
    d.comps[0] = c0;
    d.comps[1] = c1;
    d.comps[2] = c2;
    d.comps[3] = c3;
    return d;
}

constexpr int kFloatYuv = QV_FMTFLAG_YUV | QV_FMTFLAG_FLOAT;

constexpr qv_imgfmt_desc f32_yuv(int xs, int ys, bool alpha)
{
    return row(kFloatYuv, xs, ys, C(0, 0, 32, 0), C(1, 0, 32, 0), C(2, 0, 32, 0),
               alpha ? C(3, 0, 32, 0) : qv_imgfmt_comp_desc{});
}

constexpr qv_imgfmt_desc gbrp_n(int pad)
{
    return row(QV_FMTFLAG_RGB, 0, 0, C(2, 0, 8, pad), C(0, 0, 8, pad), C(1, 0, 8, pad));
}

const OwnFormat own_formats[] = {
    {nullptr, {}},
    {"yap8", row(QV_FMTFLAG_YUV, 0, 0, C(0, 0, 8, 0), {}, {}, C(1, 0, 8, 0))},
    {"yap16", row(QV_FMTFLAG_YUV, 0, 0, C(0, 0, 16, 0), {}, {}, C(1, 0, 16, 0))},
    {"grayaf32", row(kFloatYuv, 0, 0, C(0, 0, 32, 0), {}, {}, C(1, 0, 32, 0))},
    {"yuv444pf", f32_yuv(0, 0, false)}, {"yuva444pf", f32_yuv(0, 0, true)},
    {"yuv420pf", f32_yuv(1, 1, false)}, {"yuva420pf", f32_yuv(1, 1, true)},
    {"yuv422pf", f32_yuv(1, 0, false)}, {"yuva422pf", f32_yuv(1, 0, true)},
    {"yuv440pf", f32_yuv(0, 1, false)}, {"yuva440pf", f32_yuv(0, 1, true)},
    {"yuv410pf", f32_yuv(2, 2, false)}, {"yuva410pf", f32_yuv(2, 2, true)},
    {"yuv411pf", f32_yuv(2, 0, false)}, {"yuva411pf", f32_yuv(2, 0, true)},
    {"rgb30", row(QV_FMTFLAG_RGB, 0, 0, C(0, 20, 10, 0), C(0, 10, 10, 0), C(0, 0, 10, 0))},
    {"y1", row(QV_FMTFLAG_RGB, 0, 0, C(0, 0, 8, -7))},
    {"gbrp1", gbrp_n(-7)}, {"gbrp2", gbrp_n(-6)}, {"gbrp3", gbrp_n(-5)},
    {"gbrp4", gbrp_n(-4)}, {"gbrp5", gbrp_n(-3)}, {"gbrp6", gbrp_n(-2)},
    {"vdpau_output", row(QV_FMTFLAG_HW | QV_FMTFLAG_RGB | QV_FMTFLAG_LE, 0, 0)},
    {"vaapi", {}},
    {"videotoolbox", {}},
};

constexpr int kOwnFirst = 1027;
constexpr int kOwnLast = 1053;
static_assert(QV_ARRAY_SIZE(own_formats) == kOwnLast - kOwnFirst + 1);

const OwnFormat *own_format(int imgfmt)
{
    if (imgfmt < kOwnFirst || imgfmt > kOwnLast)
        return nullptr;
    return &own_formats[imgfmt - kOwnFirst];
}

int own_to_pixfmt(int imgfmt)
{
    for (const FormatPair &p : format_pairs) {
        if (p.imgfmt == imgfmt)
            return p.pixfmt;
    }
    return AV_PIX_FMT_NONE;
}

}  // namespace

int pixfmt2imgfmt(int pixfmt)
{
    if (pixfmt < 0)
        return IMGFMT_NONE;
    for (const FormatPair &p : format_pairs) {
        if (p.pixfmt == pixfmt)
            return p.imgfmt;
    }
    int n = IMGFMT_AVPIXFMT_START + pixfmt;
    if (n >= IMGFMT_AVPIXFMT_END || !av_pix_fmt_desc_get((AVPixelFormat)pixfmt))
        return IMGFMT_NONE;
    return n;
}

int imgfmt2pixfmt(int imgfmt)
{
    if (imgfmt >= IMGFMT_AVPIXFMT_START && imgfmt < IMGFMT_AVPIXFMT_END) {
        int n = imgfmt - IMGFMT_AVPIXFMT_START;
        if (av_pix_fmt_desc_get((AVPixelFormat)n) && pixfmt2imgfmt(n) == imgfmt)
            return n;
        return AV_PIX_FMT_NONE;
    }
    if (imgfmt >= 1001 && imgfmt <= 1055)
        return own_to_pixfmt(imgfmt);
    return AV_PIX_FMT_NONE;
}

namespace {

bool comp_overlap_bytes(const AVComponentDescriptor &a, const AVComponentDescriptor &b)
{
    int ae = a.offset + (a.depth + 7) / 8, be = b.offset + (b.depth + 7) / 8;
    return a.plane == b.plane && a.offset < be && b.offset < ae;
}

bool comp_overlap_bits(const qv_imgfmt_comp_desc &a, const qv_imgfmt_comp_desc &b)
{
    if (!a.size || !b.size || a.plane != b.plane)
        return false;
    return a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

void own_desc(qv_imgfmt_desc *desc, int imgfmt, const qv_imgfmt_desc &row)
{
    *desc = row;
    desc->id = imgfmt;
    for (const qv_imgfmt_comp_desc &c : desc->comps) {
        if (c.size)
            desc->num_planes = QV_MAX(desc->num_planes, c.plane + 1);
        int bits = (c.offset + c.size + 7) / 8 * 8;
        desc->bpp[c.plane] = QV_MAX(desc->bpp[c.plane], bits);
    }
    if (!desc->align_x && !desc->align_y) {
        desc->align_x = 1 << desc->chroma_xs;
        desc->align_y = 1 << desc->chroma_ys;
    }
    if (desc->num_planes)
        desc->flags |= QV_FMTFLAG_COMPS | QV_FMTFLAG_LE;
    if (!(desc->flags & QV_FMTFLAG_TYPE_MASK))
        desc->flags |= QV_FMTFLAG_UINT;
}

void fallback_layout(qv_imgfmt_desc *desc, AVPixelFormat pixfmt)
{
    memset(desc->comps, 0, sizeof(desc->comps));
    desc->flags &= ~QV_FMTFLAG_COMPS;
    desc->endian_shift = 0;
    int planes = av_pix_fmt_count_planes(pixfmt);
    desc->num_planes = QV_MAX(0, QV_MIN(planes, 4));
    for (int p = 0; p < 4; p++) {
        int ls = av_image_get_linesize(pixfmt, 256, p);
        // Pixels wider than 127 bits cannot be described: bpp 0, which the
        // image allocation refuses.
        desc->bpp[p] = ls > 0 && ls / 32 <= 127 ? ls / 32 : 0;
    }
}

// The component layout of a libav descriptor (step 3): false means the
// fallback layout applies.
bool libav_layout(qv_imgfmt_desc *desc, AVPixelFormat pixfmt, const AVPixFmtDescriptor *pd)
{
    bool has_alpha = pd->flags & AV_PIX_FMT_FLAG_ALPHA;
    if ((pd->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) ||
        (pd->nb_components != 1 + has_alpha && pd->nb_components != 3 + has_alpha))
        return false;
    bool bitstream = pd->flags & AV_PIX_FMT_FLAG_BITSTREAM;
    bool be = pd->flags & AV_PIX_FMT_FLAG_BE;
    bool packed_ss = false;
    if (desc->chroma_xs && !desc->chroma_ys && pd->nb_components == 3 && pd->comp[1].plane == 0 &&
        pd->comp[2].plane == 0) {
        desc->bpp[0] = pd->comp[1].step * 8;
        packed_ss = true;
    }
    bool bit_packed = bitstream;
    for (int a = 0; a < pd->nb_components; a++) {
        for (int b = a + 1; b < pd->nb_components; b++)
            bit_packed |= comp_overlap_bytes(pd->comp[a], pd->comp[b]);
    }
    for (int c = 0; c < pd->nb_components; c++) {
        const AVComponentDescriptor &d = pd->comp[c];
        if (d.plane > 3)
            return false;
        desc->num_planes = QV_MAX(desc->num_planes, d.plane + 1);
        int step = bitstream ? d.step : d.step * 8;
        if (step > 127) // does not fit the descriptor (128-bit float RGBA)
            return false;
        int offset = bitstream ? d.offset : d.offset * 8;
        int plane_bpp = desc->bpp[d.plane];
        if (!plane_bpp)
            plane_bpp = desc->bpp[d.plane] = (int8_t)QV_MIN(step, 127);
        else if (step > plane_bpp)
            return false;
        int shift = pixfmt == AV_PIX_FMT_MONOBLACK ? 0 : d.shift;
        int word = 8;
        while (word < d.depth + shift)
            word *= 2;
        if (be && !bitstream && word == 8)
            offset += 8;
        int swap_word;
        if (plane_bpp > 8 && bit_packed) {
            swap_word = plane_bpp;
            if (be && word != plane_bpp)
                offset = plane_bpp - word - offset;
        } else {
            swap_word = plane_bpp > 8 ? word : 8;
        }
        int order_word = be ? swap_word : 8;
        if (order_word > 64 || (order_word & (order_word - 1)))
            return false;
        int endian = qv_log2(order_word) - 3;
        if (desc->endian_shift && desc->endian_shift != endian)
            return false;
        desc->endian_shift = endian;
        int final_offset = offset + shift;
        if (final_offset > 63 || d.depth > 63 || final_offset + d.depth > plane_bpp)
            return false;
        desc->comps[c] = {(uint8_t)d.plane, (uint8_t)final_offset, (uint8_t)d.depth, 0};
    }
    for (int p = 0; p < desc->num_planes; p++) {
        if (!desc->bpp[p])
            return false;
    }
    if (pixfmt == AV_PIX_FMT_RGB8) {
        desc->comps[0] = {0, 5, 3, 0};
        desc->comps[1] = {0, 2, 3, 0};
        desc->comps[2] = {0, 0, 2, 0};
    }
    bool overlap = false;
    for (int a = 0; a < 4; a++) {
        for (int b = a + 1; b < 4; b++)
            overlap |= comp_overlap_bits(desc->comps[a], desc->comps[b]);
    }
    if (overlap) {
        memset(desc->comps, 0, sizeof(desc->comps));
    } else if (!bit_packed) {
        for (qv_imgfmt_comp_desc &c : desc->comps) {
            if (!c.size || c.size % 8 == 0)
                continue;
            int full = (c.size + 7) / 8 * 8;
            if (c.offset % 8 == 0) {
                c.pad = -(full - c.size);
                c.size = full;
            } else if ((c.offset + c.size) % 8 == 0) {
                int start = c.offset / 8 * 8;
                c.pad = full - c.size;
                c.offset = start;
                c.size = full;
            }
        }
    }
    if (!overlap && has_alpha && pd->nb_components < 4) {
        desc->comps[3] = desc->comps[pd->nb_components - 1];
        desc->comps[pd->nb_components - 1] = {};
    }
    if (packed_ss) {
        desc->flags |= QV_FMTFLAG_PACKED_SUBSAMPLED;
        desc->bpp[0] >>= desc->chroma_xs;
    } else if (!overlap) {
        desc->flags |= QV_FMTFLAG_COMPS;
    }
    return true;
}

void libav_desc(qv_imgfmt_desc *desc, int imgfmt)
{
    AVPixelFormat pixfmt = (AVPixelFormat)imgfmt2pixfmt(imgfmt);
    const AVPixFmtDescriptor *pd = av_pix_fmt_desc_get(pixfmt);
    if (!pd || pd->nb_components > 4)
        return;
    *desc = {};
    desc->id = imgfmt;
    desc->chroma_xs = pd->log2_chroma_w;
    desc->chroma_ys = pd->log2_chroma_h;
    desc->align_x = 1 << desc->chroma_xs;
    desc->align_y = 1 << desc->chroma_ys;
    if (pd->flags & AV_PIX_FMT_FLAG_ALPHA)
        desc->flags |= QV_FMTFLAG_ALPHA;
    if (pd->flags & AV_PIX_FMT_FLAG_HWACCEL)
        desc->flags |= QV_FMTFLAG_HW;
    if (strncmp(pd->name, "xyz", 3) == 0)
        desc->flags |= QV_FMTFLAG_XYZ;
    else if (pixfmt == AV_PIX_FMT_MONOWHITE || pixfmt == AV_PIX_FMT_MONOBLACK || (pd->flags & AV_PIX_FMT_FLAG_RGB))
        desc->flags |= QV_FMTFLAG_RGB;
    else if (pixfmt == AV_PIX_FMT_PAL8)
        desc->flags |= QV_FMTFLAG_RGB | QV_FMTFLAG_PAL8;
    if (pd->flags & AV_PIX_FMT_FLAG_FLOAT)
        desc->flags |= QV_FMTFLAG_FLOAT;
    if (!(desc->flags & (QV_FMTFLAG_COLOR_MASK | QV_FMTFLAG_HW)))
        desc->flags |= QV_FMTFLAG_YUV;

    if (!libav_layout(desc, pixfmt, pd))
        fallback_layout(desc, pixfmt);

    if (!(desc->flags & QV_FMTFLAG_TYPE_MASK) &&
        (desc->flags & (QV_FMTFLAG_COMPS | QV_FMTFLAG_PACKED_SUBSAMPLED)))
        desc->flags |= QV_FMTFLAG_UINT;
    if (desc->bpp[0] % 8 && (pd->flags & AV_PIX_FMT_FLAG_BITSTREAM))
        desc->align_x = 8 / desc->bpp[0];
    int size0 = desc->comps[0].size;
    if (size0 <= 8 && (size0 % 8 == 0 || desc->bpp[0] <= 8))
        desc->flags |= QV_FMTFLAG_LE | QV_FMTFLAG_BE;
    else
        desc->flags |= desc->endian_shift ? QV_FMTFLAG_BE : QV_FMTFLAG_LE;
}

void common_tail(qv_imgfmt_desc *desc)
{
    for (int p = 0; p < desc->num_planes; p++) {
        bool chroma = p == 1 || p == 2;
        desc->xs[p] = chroma ? desc->chroma_xs : 0;
        desc->ys[p] = chroma ? desc->chroma_ys : 0;
    }
    if (desc->num_planes >= 1 && desc->bpp[desc->num_planes - 1] % 8 == 0)
        desc->flags |= QV_FMTFLAG_BYTE_PIXELS;
    if (desc->flags & QV_FMTFLAG_COMPS) {
        if (desc->comps[3].size)
            desc->flags |= QV_FMTFLAG_ALPHA;
        if (!desc->comps[1].size)
            desc->flags |= QV_FMTFLAG_GRAY;
        bool byte_comps = true;
        for (const qv_imgfmt_comp_desc &c : desc->comps)
            byte_comps &= c.offset % 8 == 0 && c.size % 8 == 0;
        if (byte_comps)
            desc->flags |= QV_FMTFLAG_BYTE_COMPS;
    }
    int want = QV_FMTFLAG_UINT | QV_FMTFLAG_COMPS | QV_FMTFLAG_BYTE_COMPS;
    int cls = desc->flags & (QV_FMTFLAG_YUV | QV_FMTFLAG_RGB);
    if (cls && (desc->flags & (QV_FMTFLAG_TYPE_MASK | 0x3)) == want) {
        int n = qv_imgfmt_desc_get_num_comps(desc);
        bool same_bpp = true;
        for (int p = 1; p < desc->num_planes; p++)
            same_bpp &= desc->bpp[p] == desc->bpp[0];
        bool yuv = desc->flags & QV_FMTFLAG_YUV;
        if (same_bpp && n == desc->num_planes)
            desc->flags |= yuv ? QV_FMTFLAG_PLANAR_YUV : QV_FMTFLAG_PLANAR_RGB;
        if (desc->num_planes == 2 && n == 3 && desc->bpp[1] == 2 * desc->bpp[0] && yuv)
            desc->flags |= QV_FMTFLAG_SEMIPLANAR_YUV;
    }
}

}  // namespace

qv_imgfmt_desc qv_imgfmt_get_desc(int imgfmt)
{
    qv_imgfmt_desc desc = {};
    const OwnFormat *own = own_format(imgfmt);
    if (own && own->name && own->desc.flags) {
        own_desc(&desc, imgfmt, own->desc);
    } else {
        libav_desc(&desc, imgfmt);
        if (!desc.id)
            return {};
    }
    common_tail(&desc);
    return desc;
}

int qv_imgfmt_desc_get_num_comps(const qv_imgfmt_desc *desc)
{
    if (!(desc->flags & QV_FMTFLAG_COLOR_MASK))
        return 0;
    int n = (desc->flags & QV_FMTFLAG_GRAY) ? 1 : 3;
    return n + ((desc->flags & QV_FMTFLAG_ALPHA) ? 1 : 0);
}

qv_csp qv_imgfmt_get_forced_csp(int imgfmt)
{
    int flags = qv_imgfmt_get_desc(imgfmt).flags;
    if (flags & QV_FMTFLAG_XYZ)
        return QV_CSP_XYZ;
    if (flags & QV_FMTFLAG_RGB)
        return QV_CSP_RGB;
    return QV_CSP_AUTO;
}

int qv_imgfmt_get_component_type(int imgfmt)
{
    int flags = qv_imgfmt_get_desc(imgfmt).flags;
    if (flags & QV_FMTFLAG_UINT)
        return QV_COMPONENT_TYPE_UINT;
    if (flags & QV_FMTFLAG_FLOAT)
        return QV_COMPONENT_TYPE_FLOAT;
    return QV_COMPONENT_TYPE_UNKNOWN;
}

bool qv_imgfmt_is_subsampled(int imgfmt)
{
    qv_imgfmt_desc d = qv_imgfmt_get_desc(imgfmt);
    return d.chroma_xs || d.chroma_ys;
}

bool qv_imgfmt_is_420_subsampled(int imgfmt)
{
    qv_imgfmt_desc d = qv_imgfmt_get_desc(imgfmt);
    return d.chroma_xs == 1 && d.chroma_ys == 1;
}

char *qv_imgfmt_to_name_buf(char *buf, size_t buf_size, int fmt)
{
    const OwnFormat *own = own_format(fmt);
    const char *name = own ? own->name : nullptr;
    if (!name) {
        int pixfmt = imgfmt2pixfmt(fmt);
        name = pixfmt >= 0 ? av_get_pix_fmt_name((AVPixelFormat)pixfmt) : nullptr;
    }
    snprintf(buf, buf_size, "%s", name ? name : "unknown");
    size_t len = strlen(buf);
    // Little-endian formats are shown without their suffix.
    if (len >= 3 && strcmp(buf + len - 2, "le") == 0)
        buf[len - 2] = '\0';
    return buf;
}

int qv_imgfmt_from_name(bstr name)
{
    if (bstr_equals0(name, "none"))
        return 0;
    for (int fmt = kOwnFirst; fmt <= kOwnLast; fmt++) {
        const OwnFormat *own = own_format(fmt);
        if (own->name && bstr_equals0(name, own->name))
            return fmt;
    }
    char buf[80];
    snprintf(buf, sizeof(buf), "%.*s", BSTR_P(name));
    return pixfmt2imgfmt(av_get_pix_fmt(buf));
}

char **qv_imgfmt_name_list(void)
{
    int count = IMGFMT_END - IMGFMT_START + 1;
    char **list = (char **)ta_xzalloc_size(nullptr, (count + 1) * sizeof(char *));
    int num = 0;
    for (int fmt = IMGFMT_START; fmt <= IMGFMT_END; fmt++) {
        char name[16];
        qv_imgfmt_to_name_buf(name, sizeof(name), fmt);
        if (strcmp(name, "unknown") != 0)
            list[num++] = ta_xstrdup(list, name);
    }
    list[num] = nullptr;
    return list;
}

int qv_find_other_endian(int imgfmt)
{
    int pixfmt = imgfmt2pixfmt(imgfmt);
    if (pixfmt < 0)
        return 0;
    return pixfmt2imgfmt(av_pix_fmt_swap_endianness((AVPixelFormat)pixfmt));
}

bool qv_imgfmt_get_packed_yuv_locations(int imgfmt, uint8_t *luma_offsets)
{
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(imgfmt);
    if (!(desc.flags & QV_FMTFLAG_PACKED_SUBSAMPLED))
        return false;
    qv_assert(desc.num_planes == 1);
    int group = 1 << desc.chroma_xs;
    int group_bits = desc.bpp[0] * desc.align_x;
    const qv_imgfmt_comp_desc &luma = desc.comps[0];
    luma_offsets[0] = luma.offset;
    int pos = 0;
    for (int n = 1; n < group; n++) {
        while (true) {
            if (pos + luma.size > group_bits)
                return false;
            bool used = false;
            for (int c = 0; c < 3; c++) {
                const qv_imgfmt_comp_desc &d = desc.comps[c];
                used |= pos < d.offset + d.size && d.offset < pos + luma.size;
            }
            if (!used)
                break;
            pos += luma.size;
        }
        luma_offsets[n] = pos;
        pos += luma.size;
    }
    return true;
}

namespace {

bool regular_planes_valid(const qv_regular_imgfmt *r)
{
    int total = 0;
    bool seen[5] = {};
    bool subsampled = r->chroma_xs || r->chroma_ys;
    for (int p = 0; p < r->num_planes; p++) {
        const qv_regular_imgfmt_plane &pl = r->planes[p];
        if (pl.num_components < 1)
            return false;
        total += pl.num_components;
        if (total > 4)
            return false;
        bool any = false, chroma = false, other = false;
        for (int i = 0; i < pl.num_components; i++) {
            int c = pl.components[i];
            if (c > 4 || (c && seen[c]))
                return false;
            if (!c)
                continue;
            seen[c] = any = true;
            (c == 2 || c == 3 ? chroma : other) = true;
        }
        if (!any || (subsampled && chroma && other))
            return false;
    }
    if (!seen[1] && !seen[4])
        return false;
    return (!seen[2] || seen[1]) && (!seen[3] || seen[2]);
}

}  // namespace

bool qv_get_regular_imgfmt(qv_regular_imgfmt *dst, int imgfmt)
{
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(imgfmt);
    qv_regular_imgfmt res = {};
    if (desc.num_planes < 1 || desc.endian_shift || !(desc.flags & QV_FMTFLAG_COMPS))
        return false;
    res.component_type = qv_imgfmt_get_component_type(imgfmt);
    if (!res.component_type)
        return false;
    const qv_imgfmt_comp_desc &c0 = desc.comps[0];
    if (!c0.size || c0.size % 8)
        return false;
    res.component_size = c0.size / 8;
    res.component_pad = c0.pad;
    for (int p = 0; p < desc.num_planes; p++) {
        if (desc.bpp[p] % c0.size)
            return false;
        res.planes[p].num_components = desc.bpp[p] / c0.size;
    }
    res.num_planes = desc.num_planes;
    for (int s = 0; s < 4; s++) {
        const qv_imgfmt_comp_desc &c = desc.comps[s];
        if (!c.size)
            continue;
        if (c.size != c0.size || c.pad != c0.pad || c.offset % c.size)
            return false;
        int pos = c.offset / c.size;
        if (pos > 3 || res.planes[c.plane].components[pos])
            return false;
        res.planes[c.plane].components[pos] = s + 1;
        res.num_planes = QV_MAX(res.num_planes, c.plane + 1);
    }
    res.chroma_xs = desc.chroma_xs;
    res.chroma_ys = desc.chroma_ys;
    res.forced_csp = qv_imgfmt_get_forced_csp(imgfmt);
    if (!regular_planes_valid(&res))
        return false;
    *dst = res;
    return true;
}

static bool regular_equal(const qv_regular_imgfmt *a, const qv_regular_imgfmt *b)
{
    if (a->component_type != b->component_type || a->component_size != b->component_size ||
        a->num_planes != b->num_planes || a->component_pad != b->component_pad ||
        a->forced_csp != b->forced_csp || a->chroma_xs != b->chroma_xs || a->chroma_ys != b->chroma_ys)
        return false;
    for (int p = 0; p < a->num_planes; p++) {
        const qv_regular_imgfmt_plane &pa = a->planes[p], &pb = b->planes[p];
        if (pa.num_components != pb.num_components)
            return false;
        for (int i = 0; i < pa.num_components; i++) {
            if (pa.components[i] != pb.components[i])
                return false;
        }
    }
    return true;
}

int qv_find_regular_imgfmt(const qv_regular_imgfmt *src)
{
    for (int fmt = 1001; fmt <= IMGFMT_END; fmt++) {
        qv_regular_imgfmt r;
        if (qv_get_regular_imgfmt(&r, fmt) && regular_equal(src, &r))
            return fmt;
    }
    return 0;
}

int qv_imgfmt_select_best(int dst1, int dst2, int src)
{
    AVPixelFormat list[] = {(AVPixelFormat)imgfmt2pixfmt(dst1), (AVPixelFormat)imgfmt2pixfmt(dst2),
                            AV_PIX_FMT_NONE};
    AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(list, (AVPixelFormat)imgfmt2pixfmt(src), 1, nullptr);
    return pixfmt2imgfmt(best);
}

int qv_imgfmt_select_best_list(const int *dst, int num_dst, int src)
{
    int best = 0;
    for (int n = 0; n < num_dst; n++)
        best = best ? qv_imgfmt_select_best(best, dst[n], src) : dst[n];
    return best;
}
