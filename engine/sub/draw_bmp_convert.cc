// Converting the premultiplied BGRA overlay straight into an 8-bit planar
// YUVA overlay with subsampled chroma, one 256 x 4 tile at a time, instead
// of a scaler run per tile. Luma and alpha are converted per pixel; chroma
// and the chroma-resolution alpha come from the mean of each chroma block
// (chroma sited at the block's centre, as the overlay declares). The colour
// matrix is the inverse of the one the video is decoded with. Since the overlay is premultiplied
// and the blend works on values with the black level and the chroma zero
// taken away, converting the premultiplied colours keeps alpha premultiplied.
#include <math.h>
#include <string.h>

#include "sub/draw_bmp_priv.h"
#include "video/csputils.h"
#include "video/img_format.h"

namespace {

// Fraction bits of the fixed-point matrix.
constexpr int FRAC = 16;

// Colour systems described by luma coefficients alone (after
// draw_overlay_matrix), which the scaler's conversion treats the same way;
// others keep the scaler.
bool luma_coefficient_system(qv_csp sys)
{
    switch (draw_overlay_matrix(sys)) {
    case QV_CSP_BT_601:
    case QV_CSP_BT_709:
    case QV_CSP_SMPTE_240M:
    case QV_CSP_BT_2020_NC:
        return true;
    default:
        return false;
    }
}

// Planes Y, U, V, A, one 8-bit component each, chroma blocks up to 4 x 4.
bool plain_yuva8(const qv_image *img)
{
    qv_regular_imgfmt d;
    if (!qv_get_regular_imgfmt(&d, img->imgfmt) || d.component_type != QV_COMPONENT_TYPE_UINT ||
        d.component_size != 1 || d.component_pad || d.num_planes != 4 || d.chroma_xs > 2 || d.chroma_ys > 2)
        return false;
    for (int n = 0; n < 4; n++) {
        if (d.planes[n].num_components != 1 || d.planes[n].components[0] != n + 1)
            return false;
    }
    return true;
}

inline uint8_t clip_u8(int32_t v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint8_t *row_ptr(const qv_image *img, int plane, int y)
{
    return img->planes[plane] + (ptrdiff_t)y * img->stride[plane];
}

// Pixels converted per step: a group of 8 columns (whole chroma blocks)
// across the rows of one chroma row.
constexpr int GROUP = 8;

// Whether the BGRA pixels of a group are all clear (zero), in all rows.
template <int BH>
bool group_clear(const uint8_t *const rows[BH], int x)
{
    uint64_t any = 0;
    for (int by = 0; by < BH; by++) {
        for (int n = 0; n < GROUP * 4; n += 8) {
            uint64_t word;
            memcpy(&word, rows[by] + x * 4 + n, 8);
            any |= word;
        }
    }
    return !any;
}

// One tile with chroma blocks of (1 << XS) x (1 << YS) pixels: luma and
// alpha per pixel, chroma and chroma-resolution alpha from the sums over
// each block. Clear groups (most of a typical subtitle's bounding boxes)
// take the values of a clear pixel without computing them.
template <int XS, int YS>
void convert_tile(const qv_draw_sub_cache *p, int x0, int y0)
{
    constexpr int BW = 1 << XS, BH = 1 << YS, N = BW * BH, SHIFT = FRAC + XS + YS;
    const qv_image *src = p->rgba_overlay, *dst = p->video_overlay, *ca = p->calpha_overlay;
    const int32_t(*m)[3] = p->conv_m;
    const int32_t y_add = p->conv_c[0] + (1 << (FRAC - 1));
    const int32_t u_add = p->conv_c[1] * N + (1 << (SHIFT - 1)), v_add = p->conv_c[2] * N + (1 << (SHIFT - 1));
    const uint8_t y_clear = clip_u8(y_add >> FRAC), u_clear = clip_u8(u_add >> SHIFT),
                  v_clear = clip_u8(v_add >> SHIFT);
    for (int cy = y0 >> YS; cy < (y0 + TILE_H) >> YS; cy++) {
        const uint8_t *rows[BH];
        uint8_t *luma[BH], *alpha[BH];
        for (int by = 0; by < BH; by++) {
            int y = (cy << YS) + by;
            rows[by] = row_ptr(src, 0, y) + x0 * 4;
            luma[by] = row_ptr(dst, 0, y) + x0;
            alpha[by] = row_ptr(dst, 3, y) + x0;
        }
        uint8_t *u = row_ptr(dst, 1, cy) + (x0 >> XS), *v = row_ptr(dst, 2, cy) + (x0 >> XS);
        uint8_t *a = row_ptr(ca, 0, cy) + (x0 >> XS);
        for (int x = 0; x < SLICE_W; x += GROUP) {
            if (group_clear<BH>(rows, x)) {
                for (int by = 0; by < BH; by++) {
                    memset(luma[by] + x, y_clear, GROUP);
                    memset(alpha[by] + x, 0, GROUP);
                }
                memset(u + (x >> XS), u_clear, GROUP >> XS);
                memset(v + (x >> XS), v_clear, GROUP >> XS);
                memset(a + (x >> XS), 0, GROUP >> XS);
                continue;
            }
            for (int by = 0; by < BH; by++) {
                for (int n = x; n < x + GROUP; n++) {
                    const uint8_t *px = rows[by] + 4 * n;
                    luma[by][n] = clip_u8((m[0][0] * px[2] + m[0][1] * px[1] + m[0][2] * px[0] + y_add) >> FRAC);
                    alpha[by][n] = px[3];
                }
            }
            for (int cx = x >> XS; cx < (x + GROUP) >> XS; cx++) {
                int32_t sr = 0, sg = 0, sb = 0, sa = 0;
                for (int by = 0; by < BH; by++) {
                    const uint8_t *px = rows[by] + cx * BW * 4;
                    for (int bx = 0; bx < BW; bx++) {
                        sb += px[4 * bx];
                        sg += px[4 * bx + 1];
                        sr += px[4 * bx + 2];
                        sa += px[4 * bx + 3];
                    }
                }
                u[cx] = clip_u8((m[1][0] * sr + m[1][1] * sg + m[1][2] * sb + u_add) >> SHIFT);
                v[cx] = clip_u8((m[2][0] * sr + m[2][1] * sg + m[2][2] * sb + v_add) >> SHIFT);
                a[cx] = (uint8_t)((sa + N / 2) >> (XS + YS));
            }
        }
    }
}

using convert_tile_fn = void (*)(const qv_draw_sub_cache *, int, int);

// By chroma shifts [xs][ys].
const convert_tile_fn convert_fns[3][3] = {
    {convert_tile<0, 0>, convert_tile<0, 1>, convert_tile<0, 2>},
    {convert_tile<1, 0>, convert_tile<1, 1>, convert_tile<1, 2>},
    {convert_tile<2, 0>, convert_tile<2, 1>, convert_tile<2, 2>},
};

} // namespace

// The renderer decodes BT.2100 (PQ and HLG) and Dolby Vision video with the
// BT.2020 non-constant-luminance matrix, so an overlay blended into such
// video is encoded with that matrix's inverse, on both paths (the scaler
// has no ICtCp of its own and would fall back to BT.601).
qv_csp draw_overlay_matrix(qv_csp sys)
{
    if (sys == QV_CSP_BT_2100_PQ || sys == QV_CSP_BT_2100_HLG || sys == QV_CSP_DOLBYVISION)
        return QV_CSP_BT_2020_NC;
    return sys;
}

void draw_setup_direct_convert(qv_draw_sub_cache *p)
{
    p->direct_convert = false;
    if (!p->scale_in_tiles || !p->video_overlay || !p->calpha_overlay || !plain_yuva8(p->video_overlay) ||
        !luma_coefficient_system(p->params.repr.sys))
        return;
    qv_csp_params cp = qv_csp_params_neutral();
    cp.repr = p->params.repr;
    cp.repr.sys = draw_overlay_matrix(cp.repr.sys);
    cp.color = p->params.color;
    pl_transform3x3 m;
    qv_get_csp_matrix(&cp, &m);
    pl_transform3x3_invert(&m);
    // m takes RGB in 0..1 to sample values / 255; the fixed-point matrix
    // takes 8-bit RGB to 8-bit samples.
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            p->conv_m[i][j] = (int32_t)lrint(m.mat.m[i][j] * (1 << FRAC));
        p->conv_c[i] = (int32_t)lrint(m.c[i] * 255 * (1 << FRAC));
    }
    p->direct_convert = true;
}

void draw_convert_tile_direct(qv_draw_sub_cache *p, int x0, int y0)
{
    convert_fns[p->video_overlay->fmt.chroma_xs][p->video_overlay->fmt.chroma_ys](p, x0, y0);
}
