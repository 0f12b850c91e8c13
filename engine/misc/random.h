// A small non-cryptographic generator (xoshiro256** seeded with SplitMix64).
// Each user keeps its own state.
#pragma once

#include <stdint.h>

struct qv_rand_state {
    uint64_t v[4];
};

// A non-zero seed gives a reproducible state; 0 an unpredictable one.
qv_rand_state qv_rand_seed(uint64_t seed);
uint64_t qv_rand_next(qv_rand_state *s);
// In [0, 1).
double qv_rand_next_double(qv_rand_state *s);
// Uniform in [min, max) without bias; min < max.
uint32_t qv_rand_in_range32(qv_rand_state *s, uint32_t min, uint32_t max);
