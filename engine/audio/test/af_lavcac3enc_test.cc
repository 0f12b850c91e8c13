// The AC-3 encoder filter in a filter graph: 5.1 input comes out as
// IEC 61937 bursts whose AC-3 frames libavcodec decodes back to the input,
// stereo passes unencoded, bit rates, raw frames without bursts, and the
// end of stream.
#include <gtest/gtest.h>

#include <math.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audio/filter/af_lavcac3enc.h"
#include "audio/test/decode_fixture.h"

namespace qov_test {
namespace {

const int RATE = 48000;
const double tones[8] = {300, 500, 700, 60, 900, 1100, 1300, 1500};

// Interleaved float 7.1, 5.1 or stereo tones, one frequency per channel.
std::vector<float> tone_samples(int channels, int samples)
{
    std::vector<float> res((size_t)channels * samples);
    for (int s = 0; s < samples; s++) {
        for (int c = 0; c < channels; c++)
            res[(size_t)s * channels + c] = 0.4f * (float)sin(2 * M_PI * tones[c] * s / RATE);
    }
    return res;
}

qv_aframe *float_frame(const std::vector<float> &data, int channels, int first, int samples)
{
    qv_aframe *f = qv_aframe_create();
    qv_chmap m = {};
    qv_chmap_from_str(&m, bstr0(channels == 8 ? "7.1" : channels == 6 ? "5.1" : "stereo"));
    qv_aframe_set_format(f, AF_FORMAT_FLOAT);
    qv_aframe_set_chmap(f, &m);
    qv_aframe_set_rate(f, RATE);
    EXPECT_TRUE(qv_aframe_alloc_data(f, samples));
    memcpy(qv_aframe_get_data_rw(f)[0], data.data() + (size_t)first * channels,
           (size_t)samples * channels * sizeof(float));
    qv_aframe_set_pts(f, (double)first / RATE);
    return f;
}

af_lavcac3enc_opts *options(bool tospdif = true, int bitrate = 640)
{
    auto *o = ta_xnew(nullptr, af_lavcac3enc_opts);
    *o = af_lavcac3enc_defaults;
    o->encoder = ta_xstrdup(o, "ac3");
    o->add_iec61937_header = tospdif;
    o->bit_rate = bitrate;
    return o;
}

struct EncodeRun {
    Graph g;
    Source src{g.root};
    qv_filter *enc = nullptr;
    Reader reader;

    explicit EncodeRun(af_lavcac3enc_opts *opts)
    {
        enc = af_lavcac3enc_create(g.root, opts);
        if (enc)
            qv_pin_connect(qv_filter_get_named_pin(enc, "in"), src.out());
    }
    // Feeds the signal in frames of 1000 samples, then the end.
    void encode(const std::vector<float> &data, int channels)
    {
        int total = (int)(data.size() / channels);
        for (int pos = 0; pos < total; pos += 1000)
            src.push(qv_make_frame(QV_FRAME_AUDIO, float_frame(data, channels, pos, std::min(1000, total - pos))));
        src.push(QV_EOF_FRAME);
        reader.read_all(qv_filter_get_named_pin(enc, "out"), 100000);
    }
    std::vector<qv_aframe *> frames()
    {
        std::vector<qv_aframe *> res;
        for (qv_frame &f : reader.frames)
            res.push_back((qv_aframe *)f.data);
        return res;
    }
};

// The AC-3 frame inside an output frame (bytes swapped back).
std::vector<uint8_t> ac3_payload(qv_aframe *f, bool burst)
{
    const uint8_t *d = qv_aframe_get_data_ro(f)[0];
    size_t size = (size_t)qv_aframe_get_size(f) * 4;
    if (burst) {
        size = (size_t)(d[6] | d[7] << 8) / 8;
        d += 8;
    }
    std::vector<uint8_t> res(d, d + size);
    for (size_t n = 0; n + 1 < size; n += 2)
        std::swap(res[n], res[n + 1]);
    return res;
}

// Decodes AC-3 frames with libavcodec to interleaved float.
std::vector<float> decode_ac3(const std::vector<std::vector<uint8_t>> &packets, int *channels)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AC3);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    std::vector<float> res;
    for (const std::vector<uint8_t> &p : packets) {
        av_new_packet(pkt, (int)p.size());
        memcpy(pkt->data, p.data(), p.size());
        EXPECT_EQ(avcodec_send_packet(ctx, pkt), 0);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            EXPECT_EQ(frame->format, AV_SAMPLE_FMT_FLTP);
            *channels = frame->ch_layout.nb_channels;
            for (int s = 0; s < frame->nb_samples; s++) {
                for (int c = 0; c < *channels; c++)
                    res.push_back(((const float *)frame->extended_data[c])[s]);
            }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return res;
}

// The normalised correlation of x against y at each lag 0..max_lag (y lags
// behind x), the best of them. Half a billion products over the test's own
// arrays: left out of the thread sanitizer's checks, which would take minutes.
__attribute__((no_sanitize("thread"))) double best_lagged_correlation(const double *x, const double *y,
                                                                       size_t frames, int max_lag)
{
    double best = -1;
    for (int lag = 0; lag <= max_lag; lag++) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t s = 2000; s + lag < frames && s < 40000; s++) {
            ab += x[s] * y[s + lag];
            aa += x[s] * x[s];
            bb += y[s + lag] * y[s + lag];
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / sqrt(aa * bb));
    }
    return best;
}

// The best normalised correlation of one channel of b against a over lags
// 0..max_lag (b lags behind a).
double best_correlation(const std::vector<float> &a, const std::vector<float> &b, int channels, int channel,
                        int max_lag)
{
    size_t frames = std::min(a.size(), b.size()) / channels;
    std::vector<double> x(frames), y(frames);
    for (size_t s = 0; s < frames; s++) {
        x[s] = a[s * channels + channel];
        y[s] = b[s * channels + channel];
    }
    return best_lagged_correlation(x.data(), y.data(), frames, max_lag);
}

TEST(AfLavcac3enc, SurroundBecomesBurstsThatDecodeBackToTheInput)
{
    const int samples = RATE * 2;
    std::vector<float> input = tone_samples(6, samples);
    EncodeRun run(options());
    ASSERT_TRUE(run.enc) << run.g.log.text();
    EXPECT_STREQ(qv_filter_get_info(run.enc)->name, "lavcac3enc");
    run.encode(input, 6);
    EXPECT_TRUE(run.reader.eof);
    EXPECT_FALSE(qv_filter_has_failed(run.g.root));
    std::vector<qv_aframe *> frames = run.frames();
    // One burst per 1536 input samples; the frames still in the encoder at
    // the end are not drained.
    EXPECT_GE((int)frames.size(), samples / 1536 - 3);
    EXPECT_LE((int)frames.size(), samples / 1536 + 1);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t n = 0; n < frames.size(); n++) {
        SCOPED_TRACE(n);
        qv_aframe *f = frames[n];
        EXPECT_STREQ(af_fmt_to_str(qv_aframe_get_format(f)), "spdif-ac3");
        EXPECT_EQ(qv_aframe_get_rate(f), 48000);
        EXPECT_EQ(qv_aframe_get_channels(f), 2);
        EXPECT_EQ(qv_aframe_get_size(f), 1536);
        const uint8_t *d = qv_aframe_get_data_ro(f)[0];
        const uint8_t head[5] = {0x72, 0xF8, 0x1F, 0x4E, 0x01};
        EXPECT_EQ(memcmp(d, head, 5), 0);
        // 640 kbit/s: 2560 bytes per AC-3 frame.
        EXPECT_EQ(d[6] | d[7] << 8, 2560 * 8);
        std::vector<uint8_t> payload = ac3_payload(f, true);
        EXPECT_EQ(payload[0], 0x0B);
        EXPECT_EQ(payload[1], 0x77);
        EXPECT_EQ(d[5], payload[5] & 7);
        packets.push_back(payload);
    }
    int channels = 0;
    std::vector<float> decoded = decode_ac3(packets, &channels);
    ASSERT_EQ(channels, 6);
    for (int c = 0; c < 6; c++)
        EXPECT_GT(best_correlation(input, decoded, 6, c, 2048), 0.9) << "channel " << c;
}

TEST(AfLavcac3enc, SevenOneIsMixedToALayoutTheEncoderTakes)
{
    std::vector<float> input = tone_samples(8, RATE);
    EncodeRun run(options());
    ASSERT_TRUE(run.enc);
    run.encode(input, 8);
    EXPECT_TRUE(run.reader.eof);
    EXPECT_FALSE(qv_filter_has_failed(run.g.root));
    std::vector<std::vector<uint8_t>> packets;
    for (qv_aframe *f : run.frames())
        packets.push_back(ac3_payload(f, true));
    ASSERT_GE(packets.size(), 25u);
    int channels = 0;
    std::vector<float> decoded = decode_ac3(packets, &channels);
    EXPECT_EQ(channels, 6);
    // The front left channel carries the front left tone alone.
    std::vector<float> front_left(decoded.size() / 6 * 8);
    for (size_t s = 0; s < decoded.size() / 6; s++)
        front_left[s * 8] = decoded[s * 6];
    EXPECT_GT(best_correlation(input, front_left, 8, 0, 2048), 0.9);
}

TEST(AfLavcac3enc, StereoPassesUnencoded)
{
    std::vector<float> input = tone_samples(2, 5000);
    EncodeRun run(options());
    ASSERT_TRUE(run.enc);
    run.encode(input, 2);
    EXPECT_TRUE(run.reader.eof);
    // PCM still, converted to a format the encoder takes at 48000 Hz.
    std::vector<float> out;
    for (qv_aframe *f : run.frames()) {
        EXPECT_TRUE(af_fmt_is_pcm(qv_aframe_get_format(f)));
        EXPECT_EQ(qv_aframe_get_rate(f), RATE);
        EXPECT_EQ(qv_aframe_get_channels(f), 2);
        append_interleaved(out, f);
    }
    // The re-framer cut the input into AC-3 frame sizes and padded the end.
    ASSERT_GE(out.size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
}

TEST(AfLavcac3enc, BitRatesAndRawFrames)
{
    struct Case {
        int bitrate;
        bool tospdif;
        int frame_bytes;
        bool warned;
    } cases[] = {
        {384, true, 1536, false},
        {300, true, 1792, true},  // unsupported: the default for 6 channels, 448 kbit/s
        {0, true, 1792, false},
        {640, false, 2560, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bitrate) + (c.tospdif ? " tospdif" : " raw"));
        EncodeRun run(options(c.tospdif, c.bitrate));
        ASSERT_TRUE(run.enc);
        run.encode(tone_samples(6, 20000), 6);
        EXPECT_FALSE(qv_filter_has_failed(run.g.root));
        std::vector<qv_aframe *> frames = run.frames();
        ASSERT_GE(frames.size(), 8u);
        for (qv_aframe *f : frames) {
            std::vector<uint8_t> payload = ac3_payload(f, c.tospdif);
            EXPECT_EQ((int)payload.size(), c.frame_bytes);
            EXPECT_EQ(qv_aframe_get_size(f), c.tospdif ? 1536 : c.frame_bytes / 4);
            EXPECT_EQ(payload[0], 0x0B);
        }
        bool warned = run.g.log.text().find("unable set unsupported bitrate 300, using default bitrate") !=
                      std::string::npos;
        EXPECT_EQ(warned, c.warned);
    }
}

TEST(AfLavcac3enc, UnknownEncoderFailsCreation)
{
    Graph g;
    af_lavcac3enc_opts *o = options();
    o->encoder = ta_xstrdup(o, "nosuchencoder");
    EXPECT_EQ(af_lavcac3enc_create(g.root, o), nullptr);
    EXPECT_NE(g.log.text().find("Couldn't find encoder nosuchencoder.\n"), std::string::npos);
}

}  // namespace
}  // namespace qov_test
