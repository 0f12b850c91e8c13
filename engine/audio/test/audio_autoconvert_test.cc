// The format converter's audio side and the audio filters that sit behind
// one, run as filters of a real graph: the choice of format, rate and layout
// (resampler or none), the resample speed, held format changes; "format"
// forcing and relabelling; "scaletempo" and "scaletempo2" on a real tone.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>

#include <string>
#include <vector>

#include "audio/filter/af_entries.h"
#include "audio/filter/af_format.h"
#include "audio/filter/af_format_filter.h"
#include "audio/filter/af_scaletempo_filter.h"
#include "audio/filter/scaletempo2_internals.h"
#include "audio/test/port_fixture.h"
#include "filters/f_autoconvert.h"
#include "filters/test/graph_fixture.h"
#include "options/m_config_frontend.h"

namespace qov_test {
namespace {

qv_aframe *A(qv_frame f)
{
    return (qv_aframe *)f.data;
}

// 10 s of a 1 kHz tone at 48 kHz, mono, from the ffmpeg tool.
const std::vector<float> &tone()
{
    static std::vector<float> data = [] {
        TempDir dir("qov-autoconv");
        return ffmpeg_f32(dir, "tone.raw",
                          {"-f", "lavfi", "-i", "sine=1000:sample_rate=48000", "-t", "10", "-c:a", "pcm_f32le"});
    }();
    return data;
}

// Runs mono float frames of the samples through filter f and collects what
// comes out, with the end of stream.
struct GraphRun {
    Graph g;
    Source src{g.root};
    Reader r;

    void feed(qv_filter *f, const std::vector<float> &mono, int frame_size = 1024, int format = AF_FORMAT_FLOAT)
    {
        for (size_t pos = 0; pos < mono.size(); pos += frame_size) {
            int n = (int)std::min<size_t>(frame_size, mono.size() - pos);
            src.push(qv_make_frame(QV_FRAME_AUDIO,
                                   audio_frame(format, "mono", 48000, mono.data() + pos, n, pos / 48000.0)));
        }
        src.push(QV_EOF_FRAME);
        qv_pin_connect(qv_filter_get_named_pin(f, "in"), src.out());
        r.read_all(qv_filter_get_named_pin(f, "out"), 100000);
    }
    int samples() const
    {
        int n = 0;
        for (qv_frame f : r.frames)
            n += qv_aframe_get_size(A(f));
        return n;
    }
    // Channel 0 of every frame (planar or interleaved float).
    std::vector<float> channel0() const
    {
        std::vector<float> res;
        for (qv_frame fr : r.frames) {
            qv_aframe *f = A(fr);
            const float *d = (const float *)qv_aframe_get_data_ro(f)[0];
            int step = af_fmt_is_planar(qv_aframe_get_format(f)) ? 1 : qv_aframe_get_channels(f);
            for (int n = 0; n < qv_aframe_get_size(f); n++)
                res.push_back(d[n * step]);
        }
        return res;
    }
};

bool is_active(qv_autoconvert *c)
{
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_IS_ACTIVE};
    EXPECT_TRUE(qv_filter_command(c->f, &cmd));
    return cmd.is_active;
}

struct ChoiceCase {
    const char *what;
    std::vector<int> afmts, srates;
    std::vector<const char *> layouts;
    int format, rate;
    const char *layout;
    bool resampler;
};

// Float stereo at 48 kHz against allowed lists.
TEST(AutoconvertAudio, ChoiceTable)
{
    const ChoiceCase cases[] = {
        {"anything", {}, {}, {}, AF_FORMAT_FLOAT, 48000, "stereo", false},
        {"all allowed", {AF_FORMAT_S16, AF_FORMAT_FLOAT}, {44100, 48000}, {"stereo", "5.1"}, AF_FORMAT_FLOAT, 48000,
         "stereo", false},
        {"format", {AF_FORMAT_S16}, {}, {}, AF_FORMAT_S16, 48000, "stereo", true},
        {"best format", {AF_FORMAT_U8, AF_FORMAT_S32, AF_FORMAT_S16}, {}, {}, AF_FORMAT_S32, 48000, "stereo", true},
        {"multiple rate", {}, {44100, 96000}, {}, AF_FORMAT_FLOAT, 96000, "stereo", true},
        {"highest rate", {}, {22050, 44100}, {}, AF_FORMAT_FLOAT, 44100, "stereo", true},
        {"layout", {}, {}, {"mono"}, AF_FORMAT_FLOAT, 48000, "mono", true},
    };
    for (const ChoiceCase &tc : cases) {
        SCOPED_TRACE(tc.what);
        Graph g;
        Source src(g.root);
        qv_autoconvert *c = qv_autoconvert_create(g.root);
        for (int f : tc.afmts)
            qv_autoconvert_add_afmt(c, f);
        for (int r : tc.srates)
            qv_autoconvert_add_srate(c, r);
        for (const char *l : tc.layouts) {
            qv_chmap m = chmap_of(l);
            qv_autoconvert_add_chmap(c, &m);
        }
        qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());
        qv_aframe *in = counting_aframe(4800, 0, 1.0);
        src.push(qv_make_frame(QV_FRAME_AUDIO, in));
        src.push(QV_EOF_FRAME);
        Reader r;
        r.read_all(qv_filter_get_named_pin(c->f, "out"));
        ASSERT_TRUE(r.eof);
        ASSERT_FALSE(r.frames.empty());
        qv_aframe *out = A(r.frames[0]);
        EXPECT_EQ(qv_aframe_get_format(out), tc.format);
        EXPECT_EQ(qv_aframe_get_rate(out), tc.rate);
        qv_chmap m = {};
        qv_aframe_get_chmap(out, &m);
        qv_chmap want = chmap_of(tc.layout);
        EXPECT_TRUE(qv_chmap_equals(&m, &want));
        EXPECT_EQ(g.log.text().find("inserting resampler") != std::string::npos, tc.resampler);
        if (!tc.resampler) {
            EXPECT_EQ(out, in);  // passed untouched
        }
        EXPECT_NEAR(qv_aframe_get_pts(out), 1.0, 1e-9);
    }
}

// A resample speed forces a resampler at the next frame, which gets the
// factor; for compressed audio the request is dropped with a warning.
TEST(AutoconvertAudio, ResampleSpeed)
{
    Graph g;
    Source src(g.root);
    qv_autoconvert *c = qv_autoconvert_create(g.root);
    qv_autoconvert_add_afmt(c, AF_FORMAT_FLOAT);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());
    qv_pin *out = qv_filter_get_named_pin(c->f, "out");
    src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(4800, 0, 0)));
    Reader r;
    r.read_all(out, 1);
    EXPECT_FALSE(is_active(c));
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED_RESAMPLE, .speed = 1.25};
    EXPECT_TRUE(qv_filter_command(c->f, &cmd));
    for (int n = 1; n <= 20; n++)
        src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(4800, 0, n * 0.1)));
    src.push(QV_EOF_FRAME);
    Reader r2;
    r2.read_all(out);
    ASSERT_TRUE(r2.eof);
    EXPECT_NE(g.log.text().find("inserting resampler"), std::string::npos);
    int total = 0;
    for (qv_frame f : r2.frames) {
        EXPECT_EQ(qv_aframe_get_rate(A(f)), 48000);
        total += qv_aframe_get_size(A(f));
    }
    // The factor reached the resampler: 1.25 times faster playback.
    EXPECT_NEAR(total, 20 * 4800 / 1.25, 20 * 4800 * 0.02);
    cmd.type = QV_FILTER_COMMAND_SET_SPEED;
    EXPECT_FALSE(qv_filter_command(c->f, &cmd));

    // Compressed audio: no resampler, the warning, frames untouched.
    Graph g2;
    Source src2(g2.root);
    qv_autoconvert *c2 = qv_autoconvert_create(g2.root);
    qv_pin_connect(qv_filter_get_named_pin(c2->f, "in"), src2.out());
    cmd.type = QV_FILTER_COMMAND_SET_SPEED_RESAMPLE;
    qv_filter_command(c2->f, &cmd);
    qv_aframe *spdif = audio_frame(AF_FORMAT_S_AC3, "stereo", 48000, nullptr, 1536, 0);
    src2.push(qv_make_frame(QV_FRAME_AUDIO, spdif));
    Reader r3;
    r3.read_all(qv_filter_get_named_pin(c2->f, "out"), 1);
    ASSERT_EQ(r3.frames.size(), 1u);
    EXPECT_EQ(A(r3.frames[0]), spdif);
    EXPECT_FALSE(is_active(c2));
    EXPECT_NE(g2.log.text().find("warn: ignoring request to resample non-PCM audio for speed change"),
              std::string::npos);
}

// With an owner callback, a format change holds audio until the owner
// continues; continuing when nothing is held does nothing; reset forgets.
TEST(AutoconvertAudio, HeldFormatChange)
{
    Graph g;
    Source src(g.root);
    qv_autoconvert *c = qv_autoconvert_create(g.root);
    int calls = 0;
    c->on_audio_format_change = [](void *ctx) { (*(int *)ctx)++; };
    c->on_audio_format_change_opaque = &calls;
    qv_autoconvert_add_srate(c, 48000);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());
    qv_pin *out = qv_filter_get_named_pin(c->f, "out");
    // Reads while the change is held (only stereo, the old format, may come
    // out: the old converter's drained rest), then continues and reads
    // `released` frames, which are at 48 kHz.
    auto held_then_released = [&](int expected_calls, int released, bool extra_continue = false) -> size_t {
        Reader held;
        held.read_all(out);
        for (qv_frame f : held.frames)
            EXPECT_EQ(qv_aframe_get_channels(A(f)), 2);
        EXPECT_EQ(calls, expected_calls);
        qv_autoconvert_format_change_continue(c);
        if (extra_continue)
            qv_autoconvert_format_change_continue(c);  // nothing held: no effect
        Reader r;
        r.read_all(out, released);
        EXPECT_EQ(r.frames.size(), (size_t)released);
        for (qv_frame f : r.frames)
            EXPECT_EQ(qv_aframe_get_rate(A(f)), 48000);
        EXPECT_EQ(calls, expected_calls);
        return held.frames.size();
    };
    auto push = [&](double pts, int rate, const char *layout) {
        qv_aframe *f = counting_aframe(480, 0, pts);
        qv_aframe_set_rate(f, rate);
        qv_chmap m = chmap_of(layout);
        qv_aframe_set_chmap(f, &m);
        src.push(qv_make_frame(QV_FRAME_AUDIO, f));
    };
    push(0, 48000, "stereo");
    push(0.01, 48000, "stereo");
    push(0.02, 44100, "stereo");
    // Even the first format is held until the owner continues.
    EXPECT_EQ(held_then_released(1, 2), 0u);
    // The 44.1 kHz frame is held with a second call.
    EXPECT_EQ(held_then_released(2, 1, true), 0u);
    EXPECT_TRUE(is_active(c));

    // A reset drops a held change: the next change is held anew.
    push(0.03, 48000, "mono");
    Reader r;
    r.read_all(out);
    EXPECT_EQ(calls, 3);
    qv_filter_reset(g.root);
    push(0.04, 32000, "stereo");
    held_then_released(4, 1);
}

// "format": forcing through its converter, relabelling without it, and
// its failures.
TEST(FormatFilterGraph, ForceRelabelAndFail)
{
    struct Case {
        const char *what;
        std::function<void(qv_af_format_opts *)> set;
        int format, rate, samples;  // expected output; samples < 0: fails
        const char *error;
    } cases[] = {
        {"force s16 44100", [](qv_af_format_opts *o) { o->in_format = AF_FORMAT_S16, o->in_srate = 44100; },
         AF_FORMAT_S16, 44100, 4410, nullptr},
        {"relabel rate", [](qv_af_format_opts *o) { o->out_srate = 44100; }, AF_FORMAT_FLOAT, 44100, 4800, nullptr},
        {"relabel other channel count",
         [](qv_af_format_opts *o) {
             o->out_channels.set = true;
             o->out_channels.num_chmaps = 1;
             o->out_channels.chmaps = ta_xnew(o, qv_chmap);
             o->out_channels.chmaps[0] = chmap_of("5.1");
         },
         0, 0, -1, "could not force output channels"},
        {"fail", [](qv_af_format_opts *o) { o->fail = true; }, 0, 0, -1, "Failing on purpose."},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.what);
        Graph g;
        Source src(g.root);
        qv_af_format_opts *opts = ta_xnew(nullptr, qv_af_format_opts);
        *opts = af_format_defaults;
        tc.set(opts);
        qv_filter *f = af_format_create(g.root, opts);
        ASSERT_TRUE(f);
        EXPECT_STREQ(qv_filter_get_info(f)->name, "format");
        qv_pin_connect(qv_filter_get_named_pin(f, "in"), src.out());
        src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(4800, 0, 0)));
        src.push(QV_EOF_FRAME);
        Reader r;
        r.read_all(qv_filter_get_named_pin(f, "out"));
        if (tc.samples < 0) {
            EXPECT_TRUE(qv_filter_has_failed(f));
            EXPECT_NE(g.log.text().find(tc.error), std::string::npos);
            continue;
        }
        ASSERT_TRUE(r.eof);
        int total = 0;
        for (qv_frame fr : r.frames) {
            EXPECT_EQ(qv_aframe_get_format(A(fr)), tc.format);
            EXPECT_EQ(qv_aframe_get_rate(A(fr)), tc.rate);
            total += qv_aframe_get_size(A(fr));
        }
        EXPECT_NEAR(total, tc.samples, 2);
    }
}

// Both time-stretchers at tempo 2.0 on 10 s of the tone: about 5 s, still
// 1 kHz, ending at the input's last timestamp.
TEST(TimeStretchGraph, Tempo2KeepsPitch)
{
    for (auto create : {af_scaletempo_create, af_scaletempo2_create}) {
        GraphRun run;
        qv_filter *f = create(run.g.root, nullptr);
        ASSERT_TRUE(f);
        SCOPED_TRACE(qv_filter_get_info(f)->name);
        struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED_DROP, .speed = 2.0};
        EXPECT_FALSE(qv_filter_command(f, &cmd));
        cmd.type = QV_FILTER_COMMAND_SET_SPEED;
        EXPECT_TRUE(qv_filter_command(f, &cmd));
        run.feed(f, tone());
        ASSERT_TRUE(run.r.eof);
        EXPECT_FALSE(qv_filter_has_failed(f));
        EXPECT_NEAR(run.samples(), 240000, 2400);
        std::vector<float> out = run.channel0();
        std::vector<float> middle(out.begin() + 48000, out.begin() + 96000);
        EXPECT_EQ(dominant_frequency(middle, 48000, 200, 3000), 1000);
        double rms = 0;
        for (float v : middle)
            rms += v * v;
        EXPECT_GT(sqrt(rms / middle.size()), 0.05);
        double end = qv_aframe_end_pts(A(run.r.frames.back()));
        EXPECT_LE(end, 10.0 + 1e-4);
        EXPECT_GE(end, 10.0 - 0.03);
        EXPECT_NEAR(qv_aframe_get_pts(A(run.r.frames[0])), 0.0, 0.05);
    }
}

// scaletempo2 behind its converter: speed 1.0 gives the float input back
// sample for sample; speeds outside its range play silence.
TEST(TimeStretchGraph, Scaletempo2PassThroughAndMutedRange)
{
    std::vector<float> in(tone().begin(), tone().begin() + 48000);
    {
        GraphRun run;
        qv_filter *f = af_scaletempo2_create(run.g.root, nullptr);
        run.feed(f, in, 1000);
        ASSERT_TRUE(run.r.eof);
        EXPECT_EQ(run.channel0(), in);
        EXPECT_NEAR(qv_aframe_end_pts(A(run.r.frames.back())), 1.0, 1e-9);
    }
    for (double speed : {0.2, 10.0}) {
        GraphRun run;
        qv_scaletempo2_opts *opts = ta_xnew(nullptr, qv_scaletempo2_opts);
        *opts = qv_scaletempo2_opts_defaults;
        qv_filter *f = af_scaletempo2_create(run.g.root, opts);
        struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED, .speed = speed};
        qv_filter_command(f, &cmd);
        run.feed(f, in, 1000);
        ASSERT_TRUE(run.r.eof) << speed;
        double energy = 0;
        for (float v : run.channel0())
            energy += v * v;
        EXPECT_EQ(energy, 0) << speed;
        EXPECT_NEAR(run.samples(), 48000 / speed, 48000 / speed * 0.02 + 600) << speed;
    }
}

}  // namespace
}  // namespace qov_test

namespace qov_test {
namespace {

// The registry entries: names and descriptions as users see them, and
// filters made from option texts the way the filter list makes them.
TEST(AudioFilterEntries, NamesAndCreationFromOptionTexts)
{
    struct Row {
        const qv_user_filter_entry *e;
        const char *name, *description;
    } rows[] = {
        {&af_scaletempo, "scaletempo", "Scale audio tempo while maintaining pitch"},
        {&af_scaletempo2, "scaletempo2", "Scale audio tempo while maintaining pitch (filter ported from chromium)"},
        {&af_format, "format", "Force audio format"},
        {&af_drop, "drop", "Change audio speed by dropping/repeating frames"},
    };
    for (const Row &row : rows) {
        EXPECT_STREQ(row.e->desc.name, row.name);
        EXPECT_STREQ(row.e->desc.description, row.description);
        Graph g;
        qv_filter *f = row.e->create(g.root, row.e->desc.priv_size ? nullptr : ta_xnew_context(nullptr));
        ASSERT_TRUE(f) << row.name;
        EXPECT_STREQ(qv_filter_get_info(f)->name, row.name);
    }

    // "format=format=s16:srate=44100" converts float 48 kHz.
    Graph g;
    m_obj_desc desc = af_format.desc;
    const char *args[] = {"format", "s16", "srate", "44100", nullptr};
    m_config *config = m_config_from_obj_desc_and_args(nullptr, g.log.log, &g.log.global, &desc, (char **)args);
    ASSERT_TRUE(config);
    void *opts = config->optstruct;
    ta_set_parent(opts, nullptr);
    ta_free(config);
    qv_filter *f = af_format.create(g.root, opts);
    ASSERT_TRUE(f);
    Source src(g.root);
    qv_pin_connect(qv_filter_get_named_pin(f, "in"), src.out());
    src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(4800, 0, 0)));
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(qv_filter_get_named_pin(f, "out"));
    ASSERT_TRUE(r.eof);
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(qv_aframe_get_format(A(r.frames[0])), AF_FORMAT_S16);
    EXPECT_EQ(qv_aframe_get_rate(A(r.frames[0])), 44100);
    // A value outside a row's range is refused.
    const char *bad[] = {"srate", "10", nullptr};
    EXPECT_FALSE(m_config_from_obj_desc_and_args(nullptr, g.log.log, &g.log.global, &desc, (char **)bad));
}

}  // namespace
}  // namespace qov_test
