// Plane descriptions of image formats (see planes.h).
#include "video/out/gpu_next/planes.h"

#include <stdlib.h>

#include <initializer_list>

#include "video/img_format.h"

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int kNativeEndian = QV_FMTFLAG_LE;
#else
constexpr int kNativeEndian = QV_FMTFLAG_BE;
#endif

bool describable(const qv_imgfmt_desc &desc)
{
    int f = desc.flags;
    if (!desc.num_planes || !(f & QV_FMTFLAG_COMPS) || !(f & kNativeEndian))
        return false;
    if (f & (QV_FMTFLAG_HW | QV_FMTFLAG_PAL8))
        return false;
    return !((f & QV_FMTFLAG_FLOAT) && (f & QV_FMTFLAG_YUV));
}

// The components of one plane ordered by bit offset (equal offsets keep
// descriptor order); returns their count.
int plane_components(const qv_imgfmt_desc &desc, int plane, int order[QV_NUM_COMPONENTS])
{
    int n = 0;
    for (int c = 0; c < QV_NUM_COMPONENTS; c++) {
        const qv_imgfmt_comp_desc &cd = desc.comps[c];
        if (!cd.size || cd.plane != plane)
            continue;
        int at = n++;
        while (at > 0 && desc.comps[order[at - 1]].offset > cd.offset) {
            order[at] = order[at - 1];
            at--;
        }
        order[at] = c;
    }
    return n;
}

// One bit encoding shared by every colour component, tracked as they come.
struct encoding_tracker {
    struct pl_bit_encoding bits = {};
    bool have = false, valid = true;

    void add(const qv_imgfmt_comp_desc &cd)
    {
        if (!valid)
            return;
        struct pl_bit_encoding e = {};
        e.sample_depth = cd.size;
        e.color_depth = cd.size - abs(cd.pad);
        e.bit_shift = cd.pad > 0 ? cd.pad : 0;
        if (!have) {
            bits = e;
            have = true;
        } else if (!pl_bit_encoding_equal(&bits, &e)) {
            valid = false;
        }
    }
    bool usable() const { return have && valid; }
};

} // namespace

int plane_data_from_imgfmt(struct pl_plane_data out_data[4], struct pl_bit_encoding *out_bits, int imgfmt,
                           bool use_uint)
{
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(imgfmt);
    if (!describable(desc))
        return 0;
    enum pl_fmt_type type = (desc.flags & QV_FMTFLAG_FLOAT) ? PL_FMT_FLOAT : use_uint ? PL_FMT_UINT : PL_FMT_UNORM;
    encoding_tracker enc;
    bool padded = false;
    for (int p = 0; p < desc.num_planes; p++) {
        if (desc.bpp[p] % 8)
            return 0;
        struct pl_plane_data *data = &out_data[p];
        *data = {};
        int order[QV_NUM_COMPONENTS];
        int n = plane_components(desc, p, order);
        int used = 0;
        for (int i = 0; i < n; i++) {
            const qv_imgfmt_comp_desc &cd = desc.comps[order[i]];
            data->component_size[i] = cd.size;
            data->component_pad[i] = cd.offset - used;
            data->component_map[i] = order[i];
            used += data->component_pad[i] + cd.size;
            padded |= cd.pad != 0;
            if (order[i] != 3)
                enc.add(cd);
        }
        data->pixel_stride = (size_t)desc.bpp[p] / 8;
        data->type = type;
    }
    if (out_bits)
        *out_bits = enc.usable() ? enc.bits : pl_bit_encoding{};
    if (padded && !enc.usable())
        return 0;
    return desc.num_planes;
}

bool gpu_next_plane_formats_found(pl_gpu gpu, int imgfmt)
{
    for (bool use_uint : {false, true}) {
        struct pl_plane_data data[4];
        int n = plane_data_from_imgfmt(data, nullptr, imgfmt, use_uint);
        bool found = n > 0;
        for (int p = 0; p < n && found; p++) {
            int map[4];
            found = pl_plane_find_fmt(gpu, map, &data[p]) != nullptr;
        }
        if (found)
            return true;
    }
    return false;
}
