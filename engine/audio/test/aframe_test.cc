// Audio frames: configuration rules, pool allocation, timing, clipping, the
// sample operations and the conversion to and from libavutil frames.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "audio/aframe.h"
#include "audio/format.h"
#include "common/common.h"
#include "ta/ta.h"

namespace {

qv_chmap parse(const char *text)
{
    qv_chmap m = {};
    EXPECT_TRUE(qv_chmap_from_str(&m, bstr0(text))) << text;
    return m;
}

// A frame with data: format, layout, rate and samples.
qv_aframe *make(int format, const char *layout, int rate, int samples)
{
    qv_aframe *f = qv_aframe_create();
    qv_chmap m = parse(layout);
    EXPECT_TRUE(qv_aframe_set_format(f, format));
    EXPECT_TRUE(qv_aframe_set_chmap(f, &m));
    EXPECT_TRUE(qv_aframe_set_rate(f, rate));
    EXPECT_TRUE(qv_aframe_alloc_data(f, samples));
    return f;
}

template <typename T>
void fill(qv_aframe *f, std::vector<T> values, int plane = 0)
{
    memcpy(qv_aframe_get_data_rw(f)[plane], values.data(), values.size() * sizeof(T));
}

template <typename T>
std::vector<T> samples(qv_aframe *f, int plane = 0)
{
    const T *p = (const T *)qv_aframe_get_data_ro(f)[plane];
    return std::vector<T>(p, p + qv_aframe_get_total_plane_samples(f));
}

TEST(AudioFrame, ConfigurationRules)
{
    qv_aframe *f = qv_aframe_create();
    EXPECT_FALSE(qv_aframe_is_allocated(f));
    EXPECT_EQ(qv_aframe_get_pts(f), QV_NOPTS_VALUE);
    EXPECT_EQ(qv_aframe_get_speed(f), 1.0);
    EXPECT_EQ(qv_aframe_get_raw_avframe(f)->format, -1);
    EXPECT_FALSE(qv_aframe_config_is_valid(f));

    EXPECT_FALSE(qv_aframe_set_rate(f, 0));
    EXPECT_TRUE(qv_aframe_set_rate(f, 10000000));
    EXPECT_FALSE(qv_aframe_set_rate(f, 10000001));
    EXPECT_EQ(qv_aframe_get_rate(f), 10000000);

    EXPECT_FALSE(qv_aframe_set_format(f, 20));
    EXPECT_TRUE(qv_aframe_set_format(f, AF_FORMAT_S_AC3));
    EXPECT_EQ(qv_aframe_get_raw_avframe(f)->format, AV_SAMPLE_FMT_S16);
    qv_chmap bad = parse("fl-fl"), stereo = parse("stereo"), five = parse("5.1"), swapped = parse("fr-fl");
    EXPECT_FALSE(qv_aframe_set_chmap(f, &bad));
    EXPECT_TRUE(qv_aframe_set_chmap(f, &stereo));
    EXPECT_EQ(qv_aframe_get_raw_avframe(f)->ch_layout.u.mask, AV_CH_LAYOUT_STEREO);
    EXPECT_TRUE(qv_aframe_config_is_valid(f));

    ASSERT_TRUE(qv_aframe_alloc_data(f, 100));
    EXPECT_FALSE(qv_aframe_alloc_data(f, 100));
    EXPECT_FALSE(qv_aframe_set_format(f, AF_FORMAT_S16));
    EXPECT_FALSE(qv_aframe_set_chmap(f, &five));
    EXPECT_TRUE(qv_aframe_set_chmap(f, &swapped));  // same count may replace the map
    EXPECT_FALSE(qv_aframe_set_size(f, 101));
    EXPECT_TRUE(qv_aframe_set_size(f, -5));
    EXPECT_EQ(qv_aframe_get_size(f), 0);

    // Dropping the data keeps the configuration.
    qv_aframe_set_pts(f, 3.0);
    qv_aframe_unref_data(f);
    EXPECT_FALSE(qv_aframe_is_allocated(f));
    EXPECT_EQ(qv_aframe_get_format(f), AF_FORMAT_S_AC3);
    EXPECT_EQ(qv_aframe_get_rate(f), 10000000);
    EXPECT_EQ(qv_aframe_get_pts(f), 3.0);
    qv_chmap got;
    EXPECT_TRUE(qv_aframe_get_chmap(f, &got));
    EXPECT_TRUE(qv_chmap_equals(&got, &swapped));

    qv_aframe_reset(f);
    EXPECT_FALSE(qv_aframe_get_chmap(f, &got));
    EXPECT_EQ(qv_aframe_get_rate(f), 0);
    EXPECT_EQ(qv_aframe_get_format(f), 0);
    EXPECT_FALSE(qv_aframe_set_size(f, 0));
    ta_free(f);
}

TEST(AudioFrame, PoolAllocation)
{
    void *owner = ta_xnew_context(nullptr);
    qv_aframe_pool *pool = qv_aframe_pool_create(owner);
    qv_aframe *f = qv_aframe_create();
    qv_chmap stereo = parse("stereo");
    qv_aframe_set_format(f, AF_FORMAT_S16);
    qv_aframe_set_chmap(f, &stereo);
    ASSERT_EQ(qv_aframe_pool_allocate(pool, f, 0), 0);
    EXPECT_EQ(qv_aframe_get_size(f), 0);
    EXPECT_EQ(pool->buffer_size, 2 * 128 + 2);  // one 128-byte plane, grown by 2n + 2
    EXPECT_EQ(qv_aframe_pool_allocate(pool, f, 10), -1);

    // Planar formats: one 64-byte aligned plane per channel.
    qv_aframe *p = qv_aframe_create();
    qv_chmap five = parse("5.1");
    qv_aframe_set_format(p, AF_FORMAT_FLOATP);
    qv_aframe_set_chmap(p, &five);
    ASSERT_EQ(qv_aframe_pool_allocate(pool, p, 33), 0);
    uint8_t **d = qv_aframe_get_data_ro(p);
    for (int n = 1; n < 6; n++)
        EXPECT_EQ(d[n] - d[n - 1], 256);  // 64 samples of 4 bytes
    EXPECT_EQ(qv_aframe_get_raw_avframe(p)->linesize[0], 4 * 33);
    EXPECT_EQ(qv_aframe_approx_byte_size(p), 6 * 160 + (int)sizeof(qv_aframe));

    // More planes than libavutil's fixed pointer array.
    qv_aframe *many = qv_aframe_create();
    qv_chmap m12 = parse("unknown12");
    qv_aframe_set_format(many, AF_FORMAT_S16P);
    qv_aframe_set_chmap(many, &m12);
    ASSERT_EQ(qv_aframe_pool_allocate(pool, many, 40), 0);
    EXPECT_EQ(qv_aframe_get_planes(many), 12);
    ASSERT_TRUE(qv_aframe_set_silence(many, 0, 40));
    qv_aframe *copy = qv_aframe_new_ref(many);
    EXPECT_EQ(qv_aframe_get_data_ro(copy)[11], qv_aframe_get_data_ro(many)[11]);

    ta_free(owner);  // buffers still held by frames stay valid
    memset(qv_aframe_get_data_rw(many)[11], 1, 80);
    EXPECT_NE(qv_aframe_get_data_ro(copy)[11], qv_aframe_get_data_ro(many)[11]);  // copied on write
    EXPECT_EQ(samples<int16_t>(copy, 11), std::vector<int16_t>(40, 0));
    ta_free(many);
    ta_free(copy);
    ta_free(p);
    ta_free(f);
}

TEST(AudioFrame, TimingAndClipping)
{
    qv_aframe *f = make(AF_FORMAT_FLOAT, "stereo", 48000, 4800);
    EXPECT_EQ(qv_aframe_end_pts(f), QV_NOPTS_VALUE);
    qv_aframe_clip_timestamps(f, 0.01, 0.05);
    EXPECT_EQ(qv_aframe_get_size(f), 4800);
    EXPECT_DOUBLE_EQ(qv_aframe_duration(f), 0.1);
    qv_aframe_set_speed(f, 2.0);
    EXPECT_DOUBLE_EQ(qv_aframe_duration(f), 0.2);
    EXPECT_DOUBLE_EQ(qv_aframe_get_effective_rate(f), 24000);
    qv_aframe_set_speed(f, 1.0);

    std::vector<float> ramp(9600);
    for (size_t n = 0; n < ramp.size(); n++)
        ramp[n] = (float)(n / 2);
    fill(f, ramp);
    qv_aframe_set_pts(f, 10.0);
    qv_aframe_clip_timestamps(f, 10.05, 10.08);
    EXPECT_EQ(qv_aframe_get_size(f), 1440);
    EXPECT_DOUBLE_EQ(qv_aframe_get_pts(f), 10.05);
    EXPECT_EQ(samples<float>(f)[0], 2400.0f);
    EXPECT_EQ(samples<float>(f)[2879], 3839.0f);

    // Wholly before the start: empty, with the pts at the old end.
    qv_aframe_clip_timestamps(f, 20.0, QV_NOPTS_VALUE);
    EXPECT_EQ(qv_aframe_get_size(f), 0);
    EXPECT_DOUBLE_EQ(qv_aframe_get_pts(f), 10.08);
    ta_free(f);

    // S/PDIF frames are never shortened, only emptied.
    struct Case {
        double start, end;
        int size;
    } cases[] = {{10.01, QV_NOPTS_VALUE, 1536}, {QV_NOPTS_VALUE, 10.01, 1536}, {10.01, 10.02, 1536},
                 {11.0, QV_NOPTS_VALUE, 0},     {QV_NOPTS_VALUE, 10.0, 0},     {QV_NOPTS_VALUE, 9.0, 0}};
    for (const Case &c : cases) {
        qv_aframe *s = make(AF_FORMAT_S_EAC3, "stereo", 48000, 1536);
        qv_aframe_set_pts(s, 10.0);
        qv_aframe_clip_timestamps(s, c.start, c.end);
        EXPECT_EQ(qv_aframe_get_size(s), c.size) << c.start << " " << c.end;
        ta_free(s);
    }

    // Skipping moves the samples and the pts.
    qv_aframe *k = make(AF_FORMAT_S16P, "stereo", 1000, 4);
    fill<int16_t>(k, {1, 2, 3, 4}, 0);
    fill<int16_t>(k, {5, 6, 7, 8}, 1);
    qv_aframe_set_pts(k, 1.0);
    qv_aframe_skip_samples(k, 3);
    EXPECT_EQ(samples<int16_t>(k, 1), std::vector<int16_t>{8});
    EXPECT_DOUBLE_EQ(qv_aframe_get_pts(k), 1.003);
    ta_free(k);
}

TEST(AudioFrame, SampleOperations)
{
    qv_aframe *a = make(AF_FORMAT_S16, "stereo", 48000, 4);
    qv_aframe *b = make(AF_FORMAT_S16, "stereo", 48000, 3);
    fill<int16_t>(a, {1, -1, 2, -2, 3, -3, 4, -4});
    fill<int16_t>(b, {7, 7, 8, 8, 9, 9});
    EXPECT_TRUE(qv_aframe_copy_samples(a, 1, b, 1, 2));
    EXPECT_EQ(samples<int16_t>(a), (std::vector<int16_t>{1, -1, 8, 8, 9, 9, 4, -4}));
    EXPECT_FALSE(qv_aframe_copy_samples(a, 3, b, 0, 2));  // beyond dst
    EXPECT_FALSE(qv_aframe_copy_samples(a, 0, b, 2, 2));  // beyond src
    qv_aframe *other = make(AF_FORMAT_S16, "stereo", 44100, 4);
    EXPECT_FALSE(qv_aframe_copy_samples(a, 0, other, 0, 1));

    EXPECT_TRUE(qv_aframe_reverse(a));  // frames swap, channels stay
    EXPECT_EQ(samples<int16_t>(a), (std::vector<int16_t>{4, -4, 9, 9, 8, 8, 1, -1}));
    EXPECT_TRUE(qv_aframe_set_silence(a, 1, 2));
    EXPECT_FALSE(qv_aframe_set_silence(a, 3, 2));
    EXPECT_EQ(samples<int16_t>(a), (std::vector<int16_t>{4, -4, 0, 0, 0, 0, 1, -1}));

    qv_aframe *mono = make(AF_FORMAT_S16, "mono", 48000, 3);
    fill<int16_t>(mono, {1, 2, 3});
    EXPECT_TRUE(qv_aframe_reverse(mono));
    EXPECT_EQ(samples<int16_t>(mono), (std::vector<int16_t>{3, 2, 1}));
    qv_aframe *u8 = make(AF_FORMAT_U8P, "stereo", 48000, 2);
    EXPECT_TRUE(qv_aframe_set_silence(u8, 0, 2));
    EXPECT_EQ(samples<uint8_t>(u8, 1), (std::vector<uint8_t>{0x80, 0x80}));
    qv_aframe *spdif = make(AF_FORMAT_S_AC3, "stereo", 48000, 4);
    EXPECT_FALSE(qv_aframe_reverse(spdif));
    qv_aframe *wide = make(AF_FORMAT_DOUBLE, "unknown3", 48000, 4);  // 24 bytes per sample frame
    EXPECT_FALSE(qv_aframe_reverse(wide));

    // A reference shares the buffers until one side writes.
    qv_aframe *ref = qv_aframe_new_ref(b);
    EXPECT_EQ(qv_aframe_get_data_ro(ref)[0], qv_aframe_get_data_ro(b)[0]);
    qv_aframe_skip_samples(ref, 1);
    EXPECT_EQ(samples<int16_t>(b), (std::vector<int16_t>{7, 7, 8, 8, 9, 9}));
    EXPECT_EQ(samples<int16_t>(ref), (std::vector<int16_t>{8, 8, 9, 9}));

    for (qv_aframe *f : {a, b, other, mono, u8, spdif, wide, ref})
        ta_free(f);
}

TEST(AudioFrame, SanitizeFloat)
{
    const float inf = std::numeric_limits<float>::infinity();
    qv_aframe *f = make(AF_FORMAT_FLOATP, "stereo", 48000, 4);
    fill<float>(f, {NAN, inf, -inf, 1e-40f}, 0);
    fill<float>(f, {-0.0f, 1e-30f, -0.5f, 3.0f}, 1);
    qv_aframe_sanitize_float(f);
    std::vector<float> p0 = samples<float>(f, 0), p1 = samples<float>(f, 1);
    for (float v : p0)
        EXPECT_TRUE(v == 0.0f && !signbit(v));
    EXPECT_FALSE(signbit(p1[0]));
    EXPECT_EQ(p1, (std::vector<float>{0.0f, 1e-30f, -0.5f, 3.0f}));

    const double dinf = std::numeric_limits<double>::infinity();
    qv_aframe *d = make(AF_FORMAT_DOUBLE, "stereo", 48000, 3);
    fill<double>(d, {NAN, -dinf, 1e-310, -0.0, 1e-300, -2.5});
    qv_aframe_sanitize_float(d);
    std::vector<double> dv = samples<double>(d);
    EXPECT_EQ(dv, (std::vector<double>{0, 0, 0, 0, 1e-300, -2.5}));
    EXPECT_FALSE(signbit(dv[3]));

    qv_aframe *s = make(AF_FORMAT_S32, "mono", 48000, 1);
    fill<int32_t>(s, {0x7fc00000});  // NaN's bit pattern, but an integer sample
    qv_aframe_sanitize_float(s);
    EXPECT_EQ(samples<int32_t>(s)[0], 0x7fc00000);
    for (qv_aframe *x : {f, d, s})
        ta_free(x);
}

TEST(AudioFrame, AvFrameConversion)
{
    qv_aframe *f = make(AF_FORMAT_FLOATP, "5.1", 48000, 16);
    qv_aframe_set_speed(f, 1.5);
    qv_aframe_set_pts(f, 4.0);
    qv_aframe_get_raw_avframe(f)->pts = 192000;  // libavutil's own timestamp travels along
    AVFrame *av = qv_aframe_to_avframe(f);
    ASSERT_TRUE(av);
    ASSERT_TRUE(av->opaque_ref);
    EXPECT_EQ(av->opaque_ref->size, 8u);
    EXPECT_EQ(av->data[3], qv_aframe_get_data_ro(f)[3]);  // same buffers

    qv_aframe *back = qv_aframe_from_avframe(av);
    ASSERT_TRUE(back);
    EXPECT_EQ(qv_aframe_get_speed(back), 1.5);
    EXPECT_EQ(qv_aframe_get_pts(back), QV_NOPTS_VALUE);  // callers set it
    EXPECT_EQ(qv_aframe_get_raw_avframe(back)->pts, 192000);
    EXPECT_TRUE(qv_aframe_config_equals(back, f));

    // A later speed change is what the next conversion carries.
    qv_aframe_mul_speed(back, 2.0);
    AVFrame *av2 = qv_aframe_to_avframe(back);
    qv_aframe *again = qv_aframe_from_avframe(av2);
    EXPECT_EQ(qv_aframe_get_speed(again), 3.0);
    qv_aframe *first = qv_aframe_from_avframe(av);
    EXPECT_EQ(qv_aframe_get_speed(first), 1.5);  // the shared buffer is left alone

    char buf[128];
    EXPECT_STREQ(qv_aframe_format_str_buf(buf, sizeof(buf), f), "48000Hz 5.1 6ch floatp");
    qv_aframe *odd = make(AF_FORMAT_S16, "fl-fr-lfe-fc-bl-br", 48000, 4);
    EXPECT_STREQ(qv_aframe_format_str_buf(buf, sizeof(buf), odd), "48000Hz fl-fr-lfe-fc-bl-br (5.1) 6ch s16");
    EXPECT_FALSE(qv_aframe_to_avframe(odd));  // not in libavutil order
    qv_aframe *spdif = make(AF_FORMAT_S_AC3, "stereo", 48000, 4);
    EXPECT_FALSE(qv_aframe_to_avframe(spdif));
    qv_aframe *unset = qv_aframe_create();
    EXPECT_FALSE(qv_aframe_to_avframe(unset));
    EXPECT_FALSE(qv_aframe_to_avframe_and_unref(unset));

    // Video frames and unsupported formats are refused.
    AVFrame *video = av_frame_alloc();
    video->width = 1;
    EXPECT_FALSE(qv_aframe_from_avframe(video));
    video->width = 0;
    video->format = AV_SAMPLE_FMT_NB;
    video->ch_layout = AVChannelLayout AV_CHANNEL_LAYOUT_STEREO;
    EXPECT_FALSE(qv_aframe_from_avframe(video));
    video->format = AV_SAMPLE_FMT_NONE;
    qv_aframe *none = qv_aframe_from_avframe(video);
    ASSERT_TRUE(none);
    EXPECT_EQ(qv_aframe_get_format(none), 0);
    EXPECT_EQ(qv_aframe_get_speed(none), 1.0);
    av_channel_layout_uninit(&video->ch_layout);
    EXPECT_FALSE(qv_aframe_from_avframe(video));

    av_frame_free(&video);
    av_frame_free(&av);
    av_frame_free(&av2);
    for (qv_aframe *x : {f, back, again, first, odd, spdif, none})
        ta_free(x);
}

}  // namespace
