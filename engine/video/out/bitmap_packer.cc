#include "video/out/bitmap_packer.h"

#include <limits.h>
#include <stdio.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

constexpr int MAX_SIZE = 65535;
constexpr int GROUPS = 16;
constexpr int CLASSES = GROUPS * 16;

// 16 classes per power of two of the height, taller heights in lower classes.
int size_index(int s)
{
    int n = (int)qv_log2((uint32_t)s);
    return 16 * n + ((-1 - (s << 4 >> n)) & 15);
}

// Counting sort by class into scratch: every group's rectangles in class
// order (input order within a class), then a -1. group_start[g] points at
// the first entry of group g.
void sort_by_height(const pos *in, int count, int *scratch, int group_start[GROUPS])
{
    int sizes[CLASSES] = {0};
    int start[CLASSES];
    for (int i = 0; i < count; i++)
        sizes[size_index(in[i].y)]++;
    int idx = 0;
    for (int g = 0; g < GROUPS; g++) {
        group_start[g] = idx;
        for (int c = 0; c < 16; c++) {
            start[g * 16 + c] = idx;
            idx += sizes[g * 16 + c];
        }
        scratch[idx++] = -1;
    }
    for (int i = 0; i < count; i++)
        scratch[start[size_index(in[i].y)]++] = i;
}

struct frame {
    int g, x, bottom;
};

// Places all rectangles into w x h; the used height, or -1 when some did not
// fit.
int place_rectangles(const pos *in, pos *result, int count, int w, int h, int *scratch, int *used_width)
{
    int next[GROUPS];
    sort_by_height(in, count, scratch, next);
    frame stack[GROUPS + 1] = {{GROUPS - 1, 0, h}};
    int depth = 1;
    frame cur = {0, 0, 0};
    int y = 0;
    int left = count;
    while (depth) {
        y = cur.bottom;
        cur = stack[--depth];
        for (int g = cur.g; g >= 0; g--) {
            cur.g = g;
            int maxy = -1;
            for (int obj; (obj = scratch[next[g]]) >= 0;) {
                int bottom = y + in[obj].y;
                int right = cur.x + in[obj].x;
                if (bottom > cur.bottom || right > w)
                    break;
                next[g]++;
                result[obj] = {cur.x, y};
                left--;
                if (maxy < 0)
                    stack[depth++] = cur;
                cur.x = right;
                maxy = QV_MAX(maxy, bottom);
            }
            *used_width = QV_MAX(*used_width, cur.x);
            if (maxy > 0)
                cur.bottom = maxy;
        }
    }
    return left ? -1 : y;
}

int next_power_of_two(int v)
{
    return 1 << (qv_log2((uint32_t)(v - 1)) + 1);
}

// Adds the padding; the largest sizes, or false when one cannot be placed.
bool pad_inputs(bitmap_packer *packer, int *xmax, int *ymax)
{
    *xmax = *ymax = 0;
    for (int i = 0; i < packer->count; i++) {
        pos *p = &packer->in[i];
        if (p->x <= 0 || p->y <= 0) {
            *p = {0, 0};
        } else {
            p->x += packer->padding * 2;
            p->y += packer->padding * 2;
        }
        if (p->x > MAX_SIZE || p->y > MAX_SIZE) {
            fprintf(stderr, "Invalid OSD / subtitle bitmap size\n");
            return false;
        }
        *xmax = QV_MAX(*xmax, p->x);
        *ymax = QV_MAX(*ymax, p->y);
    }
    return true;
}

bool is_pow2_or_zero(int v)
{
    return (v & (v - 1)) == 0;
}

} // namespace

void packer_set_size(bitmap_packer *packer, int size)
{
    packer->count = size;
    if (size <= packer->asize)
        return;
    packer->asize = QV_MAX(packer->asize * 2, size);
    ta_xresize_array(packer, packer->in, packer->asize);
    ta_free(packer->result);
    ta_free(packer->scratch);
    packer->result = ta_xnew_array(packer, pos, packer->asize);
    packer->scratch = ta_xnew_array(packer, int, packer->asize + 16);
}

void packer_reset(bitmap_packer *packer)
{
    int w_max = packer->w_max, h_max = packer->h_max;
    ta_free(packer->in);
    ta_free(packer->result);
    ta_free(packer->scratch);
    *packer = bitmap_packer{};
    packer->w_max = w_max;
    packer->h_max = h_max;
}

void packer_get_bb(bitmap_packer *packer, pos out[2])
{
    out[0] = {0, 0};
    out[1] = {packer->used_width, packer->used_height};
}

int packer_pack(bitmap_packer *packer)
{
    if (packer->count == 0)
        return 0;
    int w_orig = packer->w, h_orig = packer->h;
    int xmax, ymax;
    if (!pad_inputs(packer, &xmax, &ymax))
        return -1;
    if (xmax > packer->w)
        packer->w = next_power_of_two(xmax);
    if (ymax > packer->h)
        packer->h = next_power_of_two(ymax);
    int wl = packer->w_max > 0 ? packer->w_max : INT_MAX;
    int hl = packer->h_max > 0 ? packer->h_max : INT_MAX;
    // A rectangle wider or higher than the limits can never fit.
    if (packer->w > QV_MAX(wl, w_orig) || packer->h > QV_MAX(hl, h_orig)) {
        packer->w = w_orig;
        packer->h = h_orig;
        return -1;
    }
    while (true) {
        int used_width = 0;
        int y = place_rectangles(packer->in, packer->result, packer->count, packer->w, packer->h,
                                 packer->scratch, &used_width);
        if (y >= 0) {
            packer->used_width = QV_MIN(used_width, packer->w);
            packer->used_height = QV_MIN(y, packer->h);
            qv_assert(is_pow2_or_zero(packer->w) && is_pow2_or_zero(packer->h));
            for (int i = 0; i < packer->count; i++) {
                packer->result[i].x += packer->padding;
                packer->result[i].y += packer->padding;
            }
            return packer->w != w_orig || packer->h != h_orig;
        }
        if (packer->w <= packer->h && packer->w < wl) {
            packer->w = QV_MIN(QV_MAX(packer->w * 2, 1), wl);
        } else if (packer->h < hl) {
            packer->h = QV_MIN(QV_MAX(packer->h * 2, 1), hl);
        } else {
            packer->w = w_orig;
            packer->h = h_orig;
            return -1;
        }
    }
}
