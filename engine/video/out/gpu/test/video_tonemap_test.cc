// HDR tone mapping on real pictures: every curve on a PQ grey ramp against
// a float reference of its formulas (bt.2390 against the BT.2390 EETF),
// three of them against ffmpeg's tonemap filter, a libx265 PQ clip with
// mastering metadata rendered to SDR, the curves' parameter cases, and peak
// detection as a compute pass feeding later frames.
#include <math.h>

#include <functional>

#include "filters/test/clip_fixture.h"
#include "video/out/gpu/test/video_fixture.h"

namespace {

using gl_test::count_of;
using gl_test::GlVideoTest;
using gl_test::Picture;

const double kPqScale = 10000.0 / 203.0;

// PQ code value to the fraction of 10000 cd/m², and back.
double pq_decode(double e)
{
    const double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875, m1 = 0.1593017578125, m2 = 78.84375;
    double p = pow(e, 1 / m2);
    return pow(fmax(p - c1, 0) / (c2 - c3 * p), 1 / m1);
}

double pq_encode(double y)
{
    const double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875, m1 = 0.1593017578125, m2 = 78.84375;
    double p = pow(y, m1);
    return pow((c1 + c2 * p) / (1 + c3 * p), m2);
}

double hable(double x)
{
    const double a = 0.15, b = 0.50, c = 0.10, d = 0.20, e = 0.02, f = 0.30;
    return (x * (a * x + c * b) + d * e) / (x * (a * x + b) + d * f) - e / f;
}

// The BT.2390 EETF for a source of peak `peak` onto a target of peak `dst`
// (both relative to reference white), without black level.
double bt2390(double sig, double peak, double dst)
{
    double pk = pq_encode(peak / kPqScale);
    double e1 = pq_encode(sig / kPqScale) / pk;
    double max_lum = pq_encode(dst / kPqScale) / pk;
    double ks = 1.5 * max_lum - 0.5;
    if (e1 >= ks) {
        double t = (e1 - ks) / (1 - ks), t2 = t * t, t3 = t2 * t;
        e1 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * max_lum;
    }
    return pq_decode(e1 * pk) * kPqScale;
}

struct Tone {
    int curve;
    double param;  // NaN: the curve's default
    double src_peak, dst_peak, avg = 0.25, max_boost = 1.0;
};

double curve_of(const Tone &t, double sig, double peak)
{
    auto param = [&](double def) { return isnan(t.param) ? def : t.param; };
    switch (t.curve) {
    case TONE_MAP_CLIP: return fmin(param(1.0) * sig, 1.0);
    case TONE_MAP_MOBIUS: {
        if (peak <= 1.0 + 1e-6)
            return sig;
        double j = param(0.3);
        double a = -j * j * (peak - 1.0) / (j * j - 2.0 * j + peak);
        double b = (j * j - 2.0 * j * peak + peak) / fmax(1e-6, peak - 1.0);
        double scale = (b * b + 2.0 * b * j + j * j) / (b - a);
        return sig > j ? scale * (sig + a) / (sig + b) : sig;
    }
    case TONE_MAP_REINHARD: {
        double off = (1 - param(0.5)) / param(0.5);
        return sig / (sig + off) * (peak + off) / peak;
    }
    case TONE_MAP_HABLE: return hable(fmax(0, sig)) / hable(peak);
    case TONE_MAP_GAMMA: {
        double g = 1.0 / param(1.8), cutoff = 0.05;
        return sig > cutoff ? pow(sig / peak, g) : pow(cutoff / peak, g) / cutoff * sig;
    }
    case TONE_MAP_LINEAR: return fmin(param(1.0) / peak, 1.0) * sig;
    default: return bt2390(sig, peak, t.dst_peak);
    }
}

// The mapped grey value x (relative to reference white), as a fraction of
// the target's peak.
double reference_tone(const Tone &t, double x)
{
    double peak = t.src_peak;
    double sig = fmin(x, peak);
    double dst_scale = t.curve == TONE_MAP_BT_2390 ? 1.0 : t.dst_peak;
    if (dst_scale > 1) {
        sig /= dst_scale;
        peak /= dst_scale;
    }
    double orig = fmax(sig, 1e-6);
    double slope = fmin(t.max_boost, 0.25 / t.avg);
    sig = curve_of(t, sig * slope, peak * slope);
    double coeff = fmax(sig - 0.18 / dst_scale, 1e-6) / fmax(sig, 1.0);
    coeff = 0.9 * pow(coeff / dst_scale, 0.2);
    double color = x * sig / orig;
    color = color + (dst_scale * sig - color) * coeff;
    return color / t.dst_peak;
}

class GlVideoToneMap : public GlVideoTest {
protected:
    void SetUp() override
    {
        GlVideoTest::SetUp();
        if (HasFatalFailure())
            return;
        const struct ra_format *f = ra_find_named_format(ra_, "rgba32f");
        float_target_ = f && f->renderable ? "rgba32f" : "rgba16f";
        tolerance_ = f && f->renderable ? 2e-3 : 6e-3;
    }
    // A w x h picture whose columns run through the 8-bit grey levels as PQ
    // code values (x * 255 / (w - 1) rounded by ffmpeg's geq).
    struct qv_image *pq_ramp(int w, int h, const std::string &levels = "X*255/(W-1)")
    {
        // geq on 8-bit planes, so that the float picture holds level / 255.
        std::string vf = "format=gbrp,geq=r=" + levels + ":g=" + levels + ":b=" + levels;
        std::string raw = gl_test::ffmpeg_raw("nullsrc", "gbrpf32le", w, h, vf);
        struct qv_image *img = gl_test::image_from_raw(raw, "gbrpf32le", w, h);
        // Codes must be signal values in [0, 1].
        if (img && !(code_at(img, 0) >= 0 && code_at(img, w - 1) <= 1))
            qv_image_unrefp(&img);
        if (img)
            tag_pq(img, 1000);
        return img;
    }
    static void tag_pq(struct qv_image *img, float peak)
    {
        img->params.repr.sys = QV_CSP_RGB;
        img->params.repr.levels = QV_CSP_LEVELS_PC;
        img->params.color.primaries = QV_CSP_PRIM_BT_2020;
        img->params.color.transfer = QV_CSP_TRC_PQ;
        img->params.color.hdr.max_luma = peak;
        img->params.light = QV_CSP_LIGHT_DISPLAY;
    }
    // The PQ code of column x, row 0 (the picture's green plane).
    static double code_at(struct qv_image *img, int x) { return ((const float *)img->planes[0])[x]; }

    // Renders into a float target carrying `out` as its colour space.
    Picture draw(struct qv_image *img, qv_color_space out, const char *format = nullptr)
    {
        return render_new_target(img, ++id_, format ? format : float_target_, out);
    }
    static qv_color_space linear_out(float peak)
    {
        qv_color_space c = {};
        c.primaries = QV_CSP_PRIM_BT_2020;
        c.transfer = QV_CSP_TRC_LINEAR;
        c.hdr.max_luma = peak;
        return c;
    }
    // The largest difference between the picture's grey ramp and `ref` of
    // each column's value relative to reference white.
    double worst_error(const Picture &pic, struct qv_image *img, const std::function<double(double)> &ref,
                       double max_x = INFINITY)
    {
        double worst = 0;
        for (int x = 0; x < pic.w; x++) {
            double v = pq_decode(code_at(img, x)) * kPqScale;
            if (v > max_x)
                continue;
            double want = ref(v);
            double err = fabs(pic.at(x, 0)[1] - want) / fmax(1.0, fabs(want));
            if (isnan(err))
                return INFINITY;
            worst = fmax(worst, err);
        }
        return worst;
    }

    const char *float_target_ = nullptr;
    double tolerance_ = 0;
    int64_t id_ = 0;
};

struct CurveCase {
    const char *name;
    int curve;
    const char *param;  // "" for the default
};

const CurveCase curve_cases[] = {
    {"clip", TONE_MAP_CLIP, ""},         {"clip", TONE_MAP_CLIP, "0.5"},       {"mobius", TONE_MAP_MOBIUS, ""},
    {"mobius", TONE_MAP_MOBIUS, "0.5"},  {"reinhard", TONE_MAP_REINHARD, ""},  {"reinhard", TONE_MAP_REINHARD, "0.25"},
    {"hable", TONE_MAP_HABLE, ""},       {"gamma", TONE_MAP_GAMMA, ""},        {"gamma", TONE_MAP_GAMMA, "2.4"},
    {"linear", TONE_MAP_LINEAR, ""},     {"linear", TONE_MAP_LINEAR, "2"},     {"bt.2390", TONE_MAP_BT_2390, ""},
    {"auto", TONE_MAP_BT_2390, ""},
};

TEST_F(GlVideoToneMap, EveryCurveFollowsItsFormulas)
{
    struct qv_image *img = pq_ramp(256, 2);
    ASSERT_TRUE(img);
    set("hdr-compute-peak", "no");
    for (float dst_nits : {203.0f, 406.0f}) {
        for (const CurveCase &c : curve_cases) {
            SCOPED_TRACE(std::string(c.name) + " param " + c.param + " target " + std::to_string(dst_nits));
            set("tone-mapping", c.name);
            set("tone-mapping-param", c.param[0] ? c.param : "default");
            Picture pic = draw(img, linear_out(dst_nits));
            Tone t = {.curve = c.curve, .param = c.param[0] ? atof(c.param) : NAN, .src_peak = 1000 / 203.0,
                      .dst_peak = dst_nits / 203.0};
            EXPECT_LT(worst_error(pic, img, [&](double x) { return reference_tone(t, x); }), tolerance_);
            // Black stays black (no division by a zero signal).
            EXPECT_NEAR(pic.at(0, 0)[1], 0.0, 1e-4);
        }
    }
    qv_image_unrefp(&img);
}

TEST_F(GlVideoToneMap, ParameterCases)
{
    struct qv_image *img = pq_ramp(64, 2);
    ASSERT_TRUE(img);
    set("hdr-compute-peak", "no");
    // Auto on SDR is bt.2390 with the target at the PQ encoding of 0.0203.
    Tone t = {.curve = TONE_MAP_BT_2390, .param = NAN, .src_peak = 1000 / 203.0, .dst_peak = 1.0};
    set("tone-mapping", "auto");
    Picture pic = draw(img, linear_out(0));
    EXPECT_LT(worst_error(pic, img, [&](double x) { return reference_tone(t, x); }), tolerance_);
    // Clip without a parameter multiplies by 1.0 and stops at 1.0.
    set("tone-mapping", "clip");
    pic = draw(img, linear_out(0));
    for (int x = 0; x < pic.w; x++) {
        double v = pq_decode(code_at(img, x)) * kPqScale;
        if (v <= 1000 / 203.0) {
            EXPECT_NEAR(pic.at(x, 0)[1], fmin(v, 1.0), tolerance_) << v;
        }
    }
    // Reinhard 0.5: offset 1.0 in both lines, x / (x + 1) * (peak + 1) / peak.
    set("tone-mapping", "reinhard");
    set("tone-mapping-param", "0.5");
    pic = draw(img, linear_out(0));
    double peak = 1000 / 203.0;
    for (int x = 0; x < pic.w; x += 7) {
        double v = pq_decode(code_at(img, x)) * kPqScale;
        if (v > 0.18 && v <= peak) {
            EXPECT_NEAR(pic.at(x, 0)[1], v / (v + 1) * (peak + 1) / peak, tolerance_) << v;
        }
    }
    // Mobius leaves a signal whose peak fits the target as it is. (Another
    // size, so that the renderer is configured for its peak.)
    struct qv_image *dim = pq_ramp(48, 2);
    ASSERT_TRUE(dim);
    tag_pq(dim, 250);
    set("tone-mapping", "mobius");
    set("tone-mapping-param", "default");
    pic = draw(dim, linear_out(250 - 0.0001f));
    for (int x = 0; x < pic.w; x++) {
        double v = pq_decode(code_at(dim, x)) * kPqScale;
        if (v <= 250 / 203.0) {
            EXPECT_NEAR(pic.at(x, 0)[1] * (250 - 0.0001) / 203.0, v, tolerance_) << v;
        }
    }
    qv_image_unrefp(&dim);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoToneMap, MatchesFfmpegTonemapOnGrey)
{
    struct qv_image *img = pq_ramp(256, 2);
    ASSERT_TRUE(img);
    set("hdr-compute-peak", "no");
    // The ramp as ffmpeg gets it: the same PQ codes.
    std::string ramp = gl_test::ffmpeg_raw("nullsrc", "gbrpf32le", 256, 2,
                                           "format=gbrp,geq=r=X*255/(W-1):g=X*255/(W-1):b=X*255/(W-1)");
    double peak = 1000 / 203.0;
    for (const char *curve : {"hable", "mobius", "reinhard"}) {
        SCOPED_TRACE(curve);
        set("tone-mapping", curve);
        Picture pic = draw(img, linear_out(0));
        char vf[256];
        snprintf(vf, sizeof(vf),
                 "zscale=transferin=smpte2084:t=linear:npl=203:primariesin=2020:primaries=2020,"
                 "format=gbrpf32le,tonemap=%s:desat=0:peak=%f",
                 curve, peak);
        Picture ref = gl_test::ffmpeg_reference(ramp, "gbrpf32le", 256, 2, vf, 256);
        ASSERT_EQ(ref.w, 256);
        // Up to the source peak; above it the renderer clamps the signal
        // where ffmpeg's filter extrapolates its curve.
        double worst = 0;
        int compared = 0;
        for (int x = 0; x < 256; x++) {
            double v = pq_decode(code_at(img, x)) * kPqScale;
            if (v > peak)
                continue;
            double err = fabs(pic.at(x, 0)[1] - ref.at(x, 0)[1]);
            worst = isnan(err) ? INFINITY : fmax(worst, err);
            compared++;
        }
        EXPECT_GT(compared, 150);
        EXPECT_LT(worst, 5e-3);
    }
    qv_image_unrefp(&img);
}

TEST_F(GlVideoToneMap, Hdr10ClipRendersToSdrMonotonically)
{
    qov_test::TempDir dir("qrb-tonemap");
    std::string path = dir.path + "/pq.mkv";
    qov_test::ProcessResult r = qrb_test::ffmpeg(
        {"-f", "lavfi", "-i", "nullsrc=s=256x16:r=10,format=gray,geq=lum=X", "-frames:v", "2", "-pix_fmt",
         "yuv420p10le", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
         "-c:v", "libx265", "-x265-params",
         "log-level=error:lossless=1:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
         "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400",
         path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<qv_image *> frames = qov_test::clip::decode_all(path);
    ASSERT_FALSE(frames.empty());
    struct qv_image *img = frames[0];
    EXPECT_EQ(img->params.color.transfer, QV_CSP_TRC_PQ);
    EXPECT_FLOAT_EQ(img->params.color.hdr.max_luma, 1000);
    set("hdr-compute-peak", "no");
    for (const char *curve : {"auto", "clip", "mobius", "reinhard", "hable", "gamma", "linear"}) {
        SCOPED_TRACE(curve);
        set("tone-mapping", curve);
        Picture pic = draw(img, qv_color_space{}, "rgba16f");
        // Brighter input is never darker output; nothing goes above white.
        const int y = 8;
        double last = -1, top = 0;
        for (int x = 0; x < pic.w; x++) {
            double v = pic.at(x, y)[1];
            EXPECT_GE(v, last - 2e-3) << "column " << x;
            EXPECT_LE(v, 1.0 + 2e-3) << "column " << x;
            last = fmax(last, v);
            top = fmax(top, v);
        }
        EXPECT_GT(top, 0.8);
        EXPECT_LT(pic.at(0, y)[1], 0.05);
    }
    const struct qv_image_params *target = gl_video_get_target_params_ptr(video_);
    EXPECT_FLOAT_EQ(target->color.hdr.max_luma, 203.0f);
    for (qv_image *f : frames)
        qv_image_unrefp(&f);
}

class GlVideoPeakDetect : public GlVideoToneMap {
protected:
    void SetUp() override
    {
        GlVideoToneMap::SetUp();
        if (HasFatalFailure())
            return;
        if (gl_test::want_es())
            GTEST_SKIP() << "no compute shaders on OpenGL ES here";
        ASSERT_TRUE(ra_->caps & RA_CAP_COMPUTE);
        ASSERT_TRUE(ra_->caps & RA_CAP_BUF_RW);
        set("tone-mapping", "linear");
        set("hdr-compute-peak", "yes");
    }
    // A uniform grey frame of the 8-bit PQ code `level`; *value receives its
    // level relative to reference white.
    struct qv_image *flat(int level, double *value)
    {
        struct qv_image *img = pq_ramp(64, 64, std::to_string(level));
        if (img)
            *value = pq_decode(code_at(img, 0)) * kPqScale;
        return img;
    }
    double render_flat(struct qv_image *img)
    {
        Picture pic = draw(img, linear_out(0));
        EXPECT_EQ(count_of(pass_descriptions(), "detect HDR peak"), 1) << pass_descriptions();
        return pic.at(32, 32)[1];
    }
};

TEST_F(GlVideoPeakDetect, FirstFrameStaticLaterFramesMeasured)
{
    double v = 0;
    struct qv_image *img = flat(161, &v);  // about 2.0 (406 cd/m²)
    ASSERT_TRUE(img);
    ASSERT_GT(v, 1.5);
    ASSERT_LT(v, 2.5);
    const double static_peak = 1000 / 203.0;
    double first = render_flat(img);
    Tone t = {.curve = TONE_MAP_LINEAR, .param = NAN, .src_peak = static_peak, .dst_peak = 1.0};
    EXPECT_NEAR(first, reference_tone(t, v), tolerance_);
    // Measured: peak and average both v (within the measurement's 1/400 log
    // steps), so the slope brings the average to 0.25.
    t.src_peak = v;
    t.avg = v;
    for (int n = 0; n < 3; n++)
        EXPECT_NEAR(render_flat(img), reference_tone(t, v), 0.01) << "frame " << n + 2;
    EXPECT_NEAR(reference_tone(t, v), 0.25, 0.01);
    qv_image_unrefp(&img);
}

TEST_F(GlVideoPeakDetect, SceneChangeReplacesTheAverageAtOnce)
{
    double bright = 0, dark = 0;
    struct qv_image *a = flat(161, &bright), *b = flat(79, &dark);  // about 2.0 and 0.05: 16 dB apart
    ASSERT_TRUE(a && b);
    ASSERT_GT(10 * log10(bright / dark), 12.0);
    struct {
        const char *low, *high;
        bool scene_change;
    } cases[] = {{"1", "3", true}, {"19", "20", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("thresholds ") + c.low + " " + c.high);
        // A renderer of its own: the running values start over.
        gl_video_uninit(video_);
        set("hdr-scene-threshold-low", c.low);
        set("hdr-scene-threshold-high", c.high);
        video_ = gl_video_init(ra_, capture_.log, global_);
        for (int n = 0; n < 3; n++)
            render_flat(a);
        render_flat(b);  // measured, used from the next frame on
        double after = render_flat(b);
        double decay = 1 - exp(-1 / 20.0);
        double avg = c.scene_change ? dark : bright + decay * (dark - bright);
        double peak = c.scene_change ? dark : bright + decay * (dark - bright);
        Tone t = {.curve = TONE_MAP_LINEAR, .param = NAN, .src_peak = fmax(1.0, peak), .dst_peak = 1.0,
                  .avg = avg};
        EXPECT_NEAR(after / reference_tone(t, dark), 1.0, 0.03) << after;
    }
    qv_image_unrefp(&a);
    qv_image_unrefp(&b);
}

}  // namespace
