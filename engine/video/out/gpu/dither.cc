// The fruit matrix: void-and-cluster with a Gaussian energy kernel on a
// torus, ties broken by a seeded generator so the matrix is reproducible.
#include "video/out/gpu/dither.h"

#include <math.h>
#include <stdlib.h>

extern "C" {
#include <libavutil/lfg.h>
}

#include "misc/qv_assert.h"

namespace {

struct fruit_state {
    int sizeb = 0;
    unsigned size = 0, size2 = 0;
    unsigned gauss_radius = 0, gauss_middle = 0;
    uint64_t *gauss = nullptr;  // fixed point, weight * 2^64
    AVLFG lfg = {};
    bool *set = nullptr;
    uint64_t *energy = nullptr;
    unsigned *rank = nullptr;
    unsigned *candidates = nullptr;
};

template <typename T> T *zeroed(size_t count)
{
    T *p = static_cast<T *>(calloc(count, sizeof(T)));
    qv_assert(p);
    return p;
}

void fruit_init(struct fruit_state *k, int sizeb)
{
    k->sizeb = sizeb;
    k->size = 1u << sizeb;
    k->size2 = k->size * k->size;
    k->gauss_radius = k->size / 2 - 1;
    k->gauss_middle = (k->gauss_radius << sizeb) | k->gauss_radius;
    k->gauss = zeroed<uint64_t>(k->size2);
    k->set = zeroed<bool>(k->size2);
    k->energy = zeroed<uint64_t>(k->size2);
    k->rank = zeroed<unsigned>(k->size2);
    k->candidates = zeroed<unsigned>(k->size2);
    av_lfg_init(&k->lfg, 123);
}

void fruit_free(struct fruit_state *k)
{
    free(k->gauss);
    free(k->set);
    free(k->energy);
    free(k->rank);
    free(k->candidates);
}

unsigned xy_index(const struct fruit_state *k, unsigned x, unsigned y) { return (y << k->sizeb) | x; }

// exp(-sigma d) / g^2 in 64-bit fixed point, where sigma makes the weight at
// distance r the smallest representable step.
void gauss_init(struct fruit_state *k)
{
    unsigned r = k->gauss_radius, g = 2 * r + 1;
    double g2 = static_cast<double>(g) * g;
    double sigma = -log(1.5 / 18446744073709551616.0 * g2) / r;
    for (unsigned gy = 0; gy <= r; gy++) {
        for (unsigned gx = 0; gx <= gy; gx++) {
            double d = sqrt(static_cast<double>(gx * gx + gy * gy));
            uint64_t v = static_cast<uint64_t>(exp(-sigma * d) / g2 * 18446744073709551616.0);
            // The eight symmetric offsets around the centre.
            unsigned xs[2] = {r + gx, r - gx}, ys[2] = {r + gy, r - gy};
            for (int a = 0; a < 2; a++) {
                for (int b = 0; b < 2; b++) {
                    k->gauss[xy_index(k, xs[a], ys[b])] = v;
                    k->gauss[xy_index(k, ys[b], xs[a])] = v;
                }
            }
        }
    }
    uint64_t total = 0;
    for (unsigned i = 0; i < k->size2; i++) {
        uint64_t oldtotal = total;
        total += k->gauss[i];
        qv_assert(total >= oldtotal);
    }
}

// The unset positions of least energy, in index order.
unsigned find_candidates(struct fruit_state *k)
{
    unsigned count = 0;
    uint64_t least = UINT64_MAX;
    for (unsigned i = 0; i < k->size2; i++) {
        if (k->set[i])
            continue;
        if (k->energy[i] < least) {
            least = k->energy[i];
            count = 0;
        }
        if (k->energy[i] == least)
            k->candidates[count++] = i;
    }
    return count;
}

void take_position(struct fruit_state *k, unsigned pos, unsigned rank)
{
    k->set[pos] = true;
    k->rank[pos] = rank;
    unsigned mask = k->size2 - 1;
    for (unsigned i = 0; i < k->size2; i++)
        k->energy[i] += k->gauss[(i - pos + k->gauss_middle) & mask];
}

}  // namespace

void qv_make_fruit_dither_matrix(float *values, int sizeb)
{
    qv_assert(sizeb >= 1 && sizeb <= 8);
    struct fruit_state k;
    fruit_init(&k, sizeb);
    gauss_init(&k);
    for (unsigned c = 0; c < k.size2; c++) {
        unsigned count = find_candidates(&k);
        unsigned pos;
        if (count == 1)
            pos = k.candidates[0];
        else if (count == k.size2)
            pos = k.size2 / 2;
        else
            pos = k.candidates[av_lfg_get(&k.lfg) % count];
        take_position(&k, pos, c);
    }
    for (unsigned y = 0; y < k.size; y++) {
        for (unsigned x = 0; x < k.size; x++)
            values[y * k.size + x] = static_cast<float>(k.rank[xy_index(&k, x, y)]) / k.size2;
    }
    fruit_free(&k);
}

void qv_make_ordered_dither_matrix(unsigned char *m, int size)
{
    m[0] = 0;
    for (int sz = 1; sz < size; sz *= 2) {
        const int offsets[] = {sz * size, sz, sz * (size + 1), 0};
        for (int i = 0; i < 4; i++) {
            for (int y = 0; y < sz * size; y += size) {
                for (int x = 0; x < sz; x++)
                    m[x + y + offsets[i]] = m[x + y] * 4 + (3 - i) * 256 / size / size;
            }
        }
    }
}
