#include "misc/random.h"

#include <gtest/gtest.h>

namespace {

TEST(Random, SeededSequenceIsSplitMixThenXoshiro)
{
    qv_rand_state s = qv_rand_seed(1);
    EXPECT_EQ(s.v[0], 1u);
    EXPECT_EQ(s.v[1], UINT64_C(0x910A2DEC89025CC1));
    EXPECT_EQ(s.v[2], UINT64_C(0xBEEB8DA1658EEC67));
    EXPECT_EQ(s.v[3], UINT64_C(0xF893A2EEFB32555E));
    qv_rand_state t = qv_rand_seed(1);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(qv_rand_next(&s), qv_rand_next(&t));
    qv_rand_state u = qv_rand_seed(2);
    EXPECT_NE(qv_rand_next(&s), qv_rand_next(&u));
}

TEST(Random, FirstOutputFollowsTheScrambler)
{
    qv_rand_state s = qv_rand_seed(1);
    uint64_t s1 = s.v[1];
    uint64_t x = s1 * 5;
    uint64_t want = ((x << 7) | (x >> 57)) * 9;
    EXPECT_EQ(qv_rand_next(&s), want);
}

TEST(Random, UnpredictableSeedsDiffer)
{
    qv_rand_state a = qv_rand_seed(0), b = qv_rand_seed(0);
    EXPECT_FALSE(a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3]);
}

TEST(Random, RangesAndDoubles)
{
    qv_rand_state s = qv_rand_seed(7), mirror = qv_rand_seed(7);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(qv_rand_in_range32(&s, 5, 6), 5u);
        qv_rand_next(&mirror);  // one value consumed per call
    }
    EXPECT_EQ(qv_rand_next(&s), qv_rand_next(&mirror));

    int buckets[10] = {0};
    for (int i = 0; i < 100000; i++) {
        uint32_t r = qv_rand_in_range32(&s, 100, 110);
        ASSERT_GE(r, 100u);
        ASSERT_LT(r, 110u);
        buckets[r - 100]++;
    }
    for (int b : buckets) {
        EXPECT_GT(b, 9500);
        EXPECT_LT(b, 10500);
    }
    bool high_bit = false;
    for (int i = 0; i < 64; i++)
        high_bit |= qv_rand_in_range32(&s, 0, UINT32_MAX) >= 0x80000000u;
    EXPECT_TRUE(high_bit);  // the full mask reaches the top half

    double lo = 1, hi = 0;
    for (int i = 0; i < 100000; i++) {
        double d = qv_rand_next_double(&s);
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
    EXPECT_LT(lo, 0.001);
    EXPECT_GT(hi, 0.999);
    qv_rand_state top = {{0, UINT64_MAX, 0, 0}};
    EXPECT_LT(qv_rand_next_double(&top), 1.0);
}

TEST(RandomDeathTest, EmptyRangeStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qv_rand_state s = qv_rand_seed(3);
    EXPECT_DEATH(qv_rand_in_range32(&s, 4, 4), "misc/random.cc:[0-9]+: .*Assertion `min < max' failed.");
}

}  // namespace
