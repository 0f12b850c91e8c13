// Sample formats: properties, libavutil mapping, silence, conversion scores,
// the best-format list and the sample-rate choice.
#include <gtest/gtest.h>

#include <limits.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "audio/format.h"

namespace {

int id(const char *name)
{
    for (int f = 1; f < AF_FORMAT_COUNT; f++) {
        if (std::string(af_fmt_to_str(f)) == name)
            return f;
    }
    ADD_FAILURE() << name;
    return 0;
}

TEST(SampleFormat, Properties)
{
    struct Case {
        const char *name;
        int bytes;
        bool planar, is_float, is_int, spdif;
        int twin, av, align;
    } cases[] = {
        {"u8", 1, false, false, true, false, AF_FORMAT_U8P, AV_SAMPLE_FMT_U8, 1},
        {"s16", 2, false, false, true, false, AF_FORMAT_S16P, AV_SAMPLE_FMT_S16, 1},
        {"s64", 8, false, false, true, false, AF_FORMAT_S64P, AV_SAMPLE_FMT_S64, 1},
        {"double", 8, false, true, false, false, AF_FORMAT_DOUBLEP, AV_SAMPLE_FMT_DBL, 1},
        {"u8p", 1, true, false, true, false, AF_FORMAT_U8, AV_SAMPLE_FMT_U8P, 1},
        {"floatp", 4, true, true, false, false, AF_FORMAT_FLOAT, AV_SAMPLE_FMT_FLTP, 1},
        {"s64p", 8, true, false, true, false, AF_FORMAT_S64, AV_SAMPLE_FMT_S64P, 1},
        {"spdif-aac", 2, false, false, false, true, AF_FORMAT_S_AAC, -1, 4096},
        {"spdif-dtshd", 2, false, false, false, true, AF_FORMAT_S_DTSHD, -1, 2048},
        {"spdif-truehd", 2, false, false, false, true, AF_FORMAT_S_TRUEHD, -1, 3840},
    };
    for (const Case &c : cases) {
        int f = id(c.name);
        EXPECT_EQ(af_fmt_to_bytes(f), c.bytes) << c.name;
        EXPECT_EQ(af_fmt_is_planar(f), c.planar) << c.name;
        EXPECT_EQ(af_fmt_is_float(f), c.is_float) << c.name;
        EXPECT_EQ(af_fmt_is_int(f), c.is_int) << c.name;
        EXPECT_EQ(af_fmt_is_spdif(f), c.spdif) << c.name;
        EXPECT_EQ(af_fmt_is_pcm(f), !c.spdif) << c.name;
        EXPECT_EQ(c.planar ? af_fmt_from_planar(f) : af_fmt_to_planar(f), c.twin) << c.name;
        EXPECT_EQ(af_to_avformat(f), c.av) << c.name;
        if (c.av >= 0) {
            EXPECT_EQ(af_from_avformat(c.av), f) << c.name;
        }
        EXPECT_EQ(af_format_sample_alignment(f), c.align) << c.name;
    }
    EXPECT_STREQ(af_fmt_to_str(0), "??");
    EXPECT_STREQ(af_fmt_to_str(20), "??");
    EXPECT_EQ(af_fmt_to_bytes(20), 0);
    EXPECT_TRUE(af_fmt_is_int(20));
    EXPECT_FALSE(af_fmt_is_int(0));
    EXPECT_FALSE(af_fmt_is_valid(0));
    EXPECT_TRUE(af_fmt_is_valid(AF_FORMAT_S_TRUEHD));
    EXPECT_FALSE(af_fmt_is_valid(AF_FORMAT_COUNT));
    EXPECT_EQ(af_to_avformat(0), -1);
    EXPECT_EQ(af_from_avformat(-1), 0);
    EXPECT_EQ(af_from_avformat(AV_SAMPLE_FMT_NB), 0);
    EXPECT_EQ(af_from_avformat(10), AF_FORMAT_S64);  // libavutil's own numbering
    EXPECT_EQ(af_fmt_to_planar(AF_FORMAT_S_AC3), AF_FORMAT_S_AC3);

    unsigned char buf[4] = {1, 2, 3, 4};
    af_fill_silence(buf, 4, AF_FORMAT_U8P);
    EXPECT_EQ(std::vector<int>(buf, buf + 4), (std::vector<int>{0x80, 0x80, 0x80, 0x80}));
    af_fill_silence(buf, 4, AF_FORMAT_FLOAT);
    EXPECT_EQ(std::vector<int>(buf, buf + 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST(SampleFormat, ConversionScores)
{
    struct Case {
        const char *src;
        std::vector<std::pair<const char *, int>> order;
    } cases[] = {
        {"s16",
         {{"s16", 1024}, {"s16p", 1023}, {"s32", 1008}, {"s32p", 1007}, {"s64", 976}, {"s64p", 975},
          {"float", 504}, {"floatp", 503}, {"double", 480}, {"doublep", 479}, {"u8", -1024}, {"u8p", -1025}}},
        {"float",
         {{"float", 1024}, {"floatp", 1023}, {"double", 992}, {"doublep", 991}, {"s64", 512}, {"s64p", 511},
          {"s32", -4193792}, {"s32p", -4193793}, {"s16", -6290944}, {"s16p", -6290945}, {"u8", -7339520},
          {"u8p", -7339521}}},
        {"s32",
         {{"s32", 1024}, {"s32p", 1023}, {"s64", 992}, {"s64p", 991}, {"double", 496}, {"doublep", 495},
          {"float", -1536}, {"floatp", -1537}, {"s16", -2048}, {"s16p", -2049}, {"u8", -3072}, {"u8p", -3073}}},
    };
    for (const Case &c : cases) {
        int list[AF_FORMAT_LIST_SIZE];
        af_get_best_sample_formats(id(c.src), list);
        for (size_t n = 0; n < c.order.size(); n++) {
            EXPECT_EQ(af_format_conversion_score(id(c.order[n].first), id(c.src)), c.order[n].second)
                << c.order[n].first << " from " << c.src;
            EXPECT_STREQ(af_fmt_to_str(list[n]), c.order[n].first) << "place " << n << " from " << c.src;
        }
        EXPECT_EQ(list[c.order.size()], 0);
    }
    EXPECT_EQ(af_format_conversion_score(AF_FORMAT_S_AC3, AF_FORMAT_S_AC3), 1024);
    EXPECT_EQ(af_format_conversion_score(AF_FORMAT_S_AC3, AF_FORMAT_S16), INT_MIN);
    EXPECT_EQ(af_format_conversion_score(AF_FORMAT_S16, 0), INT_MIN);
    EXPECT_EQ(af_format_conversion_score(AF_FORMAT_S16P, AF_FORMAT_S16), 1023);

    int list[AF_FORMAT_LIST_SIZE];
    af_get_best_sample_formats(AF_FORMAT_S_EAC3, list);
    EXPECT_EQ(list[0], AF_FORMAT_S_EAC3);
    EXPECT_EQ(list[1], 0);
    af_get_best_sample_formats(0, list);
    EXPECT_EQ(list[0], 0);
}

TEST(SampleFormat, BestSampleRate)
{
    struct Case {
        int rate;
        std::vector<int> list;
        int expected;
    } cases[] = {
        {48000, {44100, 96000, 192000, 0}, 96000},
        {44100, {48000, 96000, 0}, 96000},
        {48000, {44100, 48000, 0}, 48000},
        {48000, {0}, -1},
        {22050, {192000, 88200, 44100, 0}, 44100},
        {48000, {32000, 8000, 0}, 32000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(af_select_best_samplerate(c.rate, c.list.data()), c.expected) << c.rate;
    EXPECT_EQ(af_select_best_samplerate(48000, nullptr), -1);
}

}  // namespace
