#include "misc/random.h"

#include <sys/random.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "osdep/timer.h"

static inline uint64_t rotl_u64(const uint64_t x, const int k)
{
    return (x << k) | (x >> (64 - k));
}

static inline uint64_t splitmix64(uint64_t *const x)
{
    uint64_t z = (*x += UINT64_C(0x9e3779b97f4a7c15));
    z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
    return z ^ (z >> 31);
}

qv_rand_state qv_rand_seed(uint64_t seed)
{
    qv_rand_state ret;
    if (!seed) {
        // The system's random source; a clock-and-address seed when it fails.
        if (getrandom(ret.v, sizeof(ret.v), 0) == (ssize_t)sizeof(ret.v))
            return ret;
        seed = qv_raw_time_ns();
        seed ^= (uintptr_t)&qv_rand_seed;
        seed += (uintptr_t)&ret;
    }
    ret.v[0] = seed;
    for (int i = 1; i < 4; i++)
        ret.v[i] = splitmix64(&seed);
    return ret;
}

uint64_t qv_rand_next(qv_rand_state *s)
{
    uint64_t *v = s->v;
    const uint64_t result = rotl_u64(v[1] * 5, 7) * 9;
    const uint64_t t = v[1] << 17;
    v[2] ^= v[0];
    v[3] ^= v[1];
    v[1] ^= v[2];
    v[0] ^= v[3];
    v[2] ^= t;
    v[3] = rotl_u64(v[3], 45);
    return result;
}

double qv_rand_next_double(qv_rand_state *s)
{
    return (qv_rand_next(s) >> 11) * 0x1.0p-53;
}

uint32_t qv_rand_in_range32(qv_rand_state *s, uint32_t min, uint32_t max)
{
    qv_assert(min < max);
    uint32_t range = max - min;
    uint32_t pow2 = qv_round_next_power_of_2(range);
    uint32_t mask = pow2 ? pow2 - 1 : UINT32_MAX;
    uint32_t r;
    do {
        r = (uint32_t)(qv_rand_next(s) & mask);
    } while (r >= range);
    return min + r;
}
