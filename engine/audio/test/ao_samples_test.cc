// Software gain and the in-place conversions of the audio output.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "audio/format.h"
#include "audio/out/ao.h"

namespace {

// An output record as a driver would leave it: format, stereo and gain.
struct Output : ao {
    Output(int fmt, float g)
    {
        format = fmt;
        qv_chmap_from_str(&channels, bstr0("stereo"));
        gain = g;
    }
};

TEST(AoSamples, GainByFormat)
{
    {
        // Within 1/512 of 1.0 float data stays bit-identical.
        Output out(AF_FORMAT_FLOAT, 1.0015f);
        std::vector<float> v = {0.1f, -0.3f, 1e-7f, 0.999f};
        std::vector<float> orig = v;
        void *planes[] = {v.data()};
        ao_post_process_data(&out, planes, 2);
        EXPECT_EQ(memcmp(v.data(), orig.data(), v.size() * sizeof(float)), 0);
        out.gain = 0.5f;
        ao_post_process_data(&out, planes, 2);
        EXPECT_EQ(v[0], 0.1f * 0.5f);
    }
    struct Row {
        float gain;
        std::vector<int16_t> in, out;
    };
    const Row s16_rows[] = {
        {0.5f, {100, 3, -3, -32768}, {50, 2, -1, -16384}},
        {2.0f, {20000, -20000, 7, -7}, {32767, -32768, 14, -14}},
        {1.0f, {1, -1, 32767, -32768}, {1, -1, 32767, -32768}},
    };
    for (const Row &r : s16_rows) {
        Output out(AF_FORMAT_S16, r.gain);
        std::vector<int16_t> v = r.in;
        void *planes[] = {v.data()};
        ao_post_process_data(&out, planes, 2);
        EXPECT_EQ(v, r.out) << "gain " << r.gain;
    }
    for (float gain : {0.0f, 0.3f, 1.0f, 3.0f}) {
        Output out(AF_FORMAT_U8P, gain);
        std::vector<uint8_t> left = {128, 128}, right = {128, 128};
        void *planes[] = {left.data(), right.data()};
        ao_post_process_data(&out, planes, 2);
        EXPECT_EQ(left, std::vector<uint8_t>({128, 128})) << gain;
        EXPECT_EQ(right, std::vector<uint8_t>({128, 128})) << gain;
    }
    {
        Output out(AF_FORMAT_S32, 0.5f);
        std::vector<int32_t> v = {INT32_MAX, INT32_MIN, 100, -3};
        void *planes[] = {v.data()};
        ao_post_process_data(&out, planes, 2);
        EXPECT_EQ(v, std::vector<int32_t>({1073741824, -1073741824, 50, -1}));
        Output s64(AF_FORMAT_S64, 0.5f);
        std::vector<int64_t> w = {100, -3, 5, 6};
        void *wp[] = {w.data()};
        ao_post_process_data(&s64, wp, 2);
        EXPECT_EQ(w, std::vector<int64_t>({100, -3, 5, 6}));
    }
}

TEST(AoSamples, InPlaceConversion)
{
    const int32_t in[2] = {0x12345678, (int32_t)0x89ABCDEF};
    struct Row {
        int dst_bits, pad_msb;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {24, 0, {0x56, 0x34, 0x12, 0xCD, 0xAB, 0x89}},
        {32, 8, {0x56, 0x34, 0x12, 0x00, 0xCD, 0xAB, 0x89, 0x00}},
        {32, 0, {0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89}},
    };
    for (const Row &r : rows) {
        ao_convert_fmt fmt = {.src_fmt = AF_FORMAT_S32, .channels = 2, .dst_bits = r.dst_bits, .pad_msb = r.pad_msb};
        EXPECT_EQ(ao_need_conversion(&fmt), r.pad_msb != 0 || r.dst_bits != 32);
        ASSERT_TRUE(ao_can_convert_inplace(&fmt));
        int32_t buf[2];
        memcpy(buf, in, sizeof(buf));
        void *planes[] = {buf};
        ao_convert_inplace(&fmt, planes, 1);
        EXPECT_EQ(std::vector<uint8_t>((uint8_t *)buf, (uint8_t *)buf + r.bytes.size()), r.bytes) << r.dst_bits;
    }
    const ao_convert_fmt refused[] = {
        {.src_fmt = AF_FORMAT_S16, .channels = 2, .dst_bits = 24, .pad_msb = 0},
        {.src_fmt = AF_FORMAT_S32, .channels = 2, .dst_bits = 16, .pad_msb = 0},
        {.src_fmt = AF_FORMAT_S32, .channels = 2, .dst_bits = 32, .pad_msb = 4},
        {.src_fmt = AF_FORMAT_FLOAT, .channels = 2, .dst_bits = 24, .pad_msb = 0},
    };
    for (ao_convert_fmt f : refused) {
        EXPECT_TRUE(ao_need_conversion(&f));
        EXPECT_FALSE(ao_can_convert_inplace(&f)) << f.src_fmt << " " << f.dst_bits << " " << f.pad_msb;
    }
}

TEST(AoSamplesDeath, RefusedConversionStops)
{
    ao_convert_fmt f = {.src_fmt = AF_FORMAT_S16, .channels = 2, .dst_bits = 24, .pad_msb = 0};
    int16_t buf[2] = {};
    void *planes[] = {buf};
    EXPECT_DEATH(ao_convert_inplace(&f, planes, 1), "");
}

}  // namespace
