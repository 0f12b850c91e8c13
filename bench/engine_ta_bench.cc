// Allocator costs: ta_alloc_size/ta_free against malloc/free, and freeing
// trees of 10,000 and 100,000 nodes (time per node should stay flat).
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "ta/ta.h"

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static double time_malloc(int n, std::vector<void *> &blocks, size_t extra)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        blocks[i] = malloc(32 + (i & 63) + extra);
    for (int i = n - 1; i >= 0; i--)
        free(blocks[i]);
    return seconds_since(start);
}

static double time_ta(int n, std::vector<void *> &blocks)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        blocks[i] = ta_alloc_size(nullptr, 32 + (i & 63));
    for (int i = n - 1; i >= 0; i--)
        ta_free(blocks[i]);
    return seconds_since(start);
}

// A tree where every node has up to four children, freed from the root.
static double time_tree_free(int nodes)
{
    std::vector<void *> all;
    all.reserve(nodes);
    all.push_back(ta_alloc_size(nullptr, 16));
    for (int i = 1; i < nodes; i++)
        all.push_back(ta_alloc_size(all[(i - 1) / 4], 16));
    auto start = std::chrono::steady_clock::now();
    ta_free(all[0]);
    return seconds_since(start) / nodes;
}

int main()
{
    const int n = 200000, rounds = 10;
    std::vector<void *> blocks(n);
    double t_malloc = 1e9, t_headered = 1e9, t_ta = 1e9;
    for (int r = 0; r < rounds; r++) {
        double m = time_malloc(n, blocks, 0), h = time_malloc(n, blocks, 80);
        double t = time_ta(n, blocks);
        t_malloc = m < t_malloc ? m : t_malloc;
        t_headered = h < t_headered ? h : t_headered;
        t_ta = t < t_ta ? t : t_ta;
    }
    printf("ta_alloc_size+ta_free: %.1f ns per block, malloc+free: %.1f ns, ratio %.2f\n",
           t_ta / n * 1e9, t_malloc / n * 1e9, t_ta / t_malloc);
    // Most of the difference is the 80-byte block header every block carries.
    printf("malloc+free with room for the header: %.1f ns, ratio %.2f\n", t_headered / n * 1e9,
           t_ta / t_headered);

    double small = 1e9, large = 1e9;
    for (int r = 0; r < 5; r++) {
        double s = time_tree_free(10000), l = time_tree_free(100000);
        small = s < small ? s : small;
        large = l < large ? l : large;
    }
    printf("tree free: %.1f ns per node (10,000 nodes), %.1f ns per node (100,000 nodes), "
           "ratio %.2f\n", small * 1e9, large * 1e9, large / small);
    return 0;
}
