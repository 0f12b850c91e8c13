// The format converter's video side: the conversion planning table (input
// kind x accepted set -> download, scale and upload slots and the messages),
// frames through a real graph with the software scaler and simulated
// VideoToolbox transfers, and the scaler filter on its own.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include <map>
#include <string>
#include <vector>

#include "filters/f_autoconvert.h"
#include "filters/f_swscale.h"
#include "filters/graph_state.h"
#include "filters/test/graph_fixture.h"
#include "video/image_pool.h"
#include "video/vt_frames.h"

namespace qov_test {
namespace {

// Stand-in for the video output's accepted-format query (its format table
// of 557 entries for 1000 + i and its capability bits) until the video
// output exists: the converter is told the accepted set the way the output
// chain does it.
struct StandInVo {
    unsigned char formats[557] = {};
    int caps = 0;  // 0x01 rotates by itself, 0x40 flips by itself
    explicit StandInVo(std::vector<int> accepted)
    {
        for (int fmt : accepted)
            formats[fmt - 1000] = 1;
    }
    void apply(qv_autoconvert *c) const
    {
        qv_autoconvert_clear(c);
        for (int n = 0; n < 557; n++)
            if (formats[n])
                qv_autoconvert_add_imgfmt(c, 1000 + n, 0);
    }
};

// What the stand-in uploader answers per target format; it records the calls.
struct UploadRule {
    bool ok = true;
    int selected = IMGFMT_NV12;  // software format it takes (same-hw mode: sub-format)
    bool conversion = false;     // same-hw mode: a conversion filter is made
};
std::map<int, UploadRule> upload_rules;
std::vector<std::string> upload_calls;

struct vt_upload_priv {
    AVBufferRef *frames;
};

// Uploads software frames of its format into simulated VideoToolbox frames.
const qv_filter_info vt_upload_info = {
    .name = "hwupload",
    .priv_size = sizeof(vt_upload_priv),
    .destroy = [](qv_filter *f) { av_buffer_unref(&((vt_upload_priv *)f->priv)->frames); },
    .process =
        [](qv_filter *f) {
            if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
                return;
            qv_frame fr = qv_pin_out_read(f->ppins[0]);
            // Frames of another hardware device are passed on as they are
            // (the real uploader would move them between devices).
            if (fr.type == QV_FRAME_VIDEO && !((qv_image *)fr.data)->hwctx) {
                qv_image *src = (qv_image *)fr.data;
                vt_upload_priv *p = (vt_upload_priv *)f->priv;
                if (!p->frames)
                    p->frames = qv_vt_frames_ctx_new(src->imgfmt, src->w, src->h);
                qv_image *hw = p->frames ? qv_av_pool_image_hw_upload(p->frames, src) : nullptr;
                qv_frame_unref(&fr);
                if (!hw) {
                    qv_filter_internal_mark_failed(f);
                    return;
                }
                fr = qv_make_frame(QV_FRAME_VIDEO, hw);
            }
            qv_pin_in_write(f->ppins[1], fr);
        },
};

qv_filter *bidir(qv_filter *parent, const qv_filter_info *info)
{
    qv_filter *f = qv_filter_create(parent, info);
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return f;
}

// Stands for the device's sub-format conversion filter; passes frames on.
const qv_filter_info hwconv_info = {
    .name = "hwconvert",
    .process = [](qv_filter *f) { qv_pin_transfer_data(f->ppins[1], f->ppins[0]); },
};

qv_hwupload_result stand_in_upload(qv_filter *parent, int hw_fmt, int sw_fmt, bool same_hw)
{
    char a[32], b[32];
    upload_calls.push_back(std::string(qv_imgfmt_to_name_buf(a, sizeof(a), hw_fmt)) + "<-" +
                           qv_imgfmt_to_name_buf(b, sizeof(b), sw_fmt) + (same_hw ? " same" : ""));
    auto it = upload_rules.find(hw_fmt);
    if (it == upload_rules.end() || !it->second.ok)
        return {};
    const UploadRule &r = it->second;
    if (same_hw)
        return {true, r.conversion ? bidir(parent, &hwconv_info) : nullptr, r.selected};
    return {true, bidir(parent, &vt_upload_info), r.selected};
}

// Downloads with the image model's transfer, as the real downloader does.
const qv_filter_info vt_download_info = {
    .name = "hwdownload",
    .priv_size = sizeof(qv_image_pool *),
    .process =
        [](qv_filter *f) {
            if (!qv_pin_can_transfer_data(f->ppins[1], f->ppins[0]))
                return;
            qv_frame fr = qv_pin_out_read(f->ppins[0]);
            if (fr.type == QV_FRAME_VIDEO && ((qv_image *)fr.data)->hwctx) {
                qv_image_pool **pool = (qv_image_pool **)f->priv;
                if (!*pool)
                    *pool = qv_image_pool_new(f);
                if (qv_image *sw = qv_image_hw_download((qv_image *)fr.data, *pool)) {
                    qv_frame_unref(&fr);
                    fr = qv_make_frame(QV_FRAME_VIDEO, sw);
                }
            }
            qv_pin_in_write(f->ppins[1], fr);
        },
};

const qv_hwtransfer_fns stand_in_transfer = {
    .hwupload_create = stand_in_upload,
    .hwdownload_create = [](qv_filter *parent) { return bidir(parent, &vt_download_info); },
};

qv_image *sw_image(int fmt, int w = 64, int h = 48)
{
    qv_image *img = qv_image_alloc(fmt, w, h);
    for (int p = 0; p < img->num_planes; p++)
        memset(img->planes[p], 0x80, (size_t)img->stride[p] * qv_image_plane_h(img, p));
    return img;
}

// A simulated VideoToolbox frame of the sub-format (holds its frames context).
qv_image *vt_image(int subfmt, int w = 64, int h = 48)
{
    AVBufferRef *frames = qv_vt_frames_ctx_new(subfmt, w, h);
    qv_image *img = qv_vt_image_new(frames);
    av_buffer_unref(&frames);
    return img;
}

// The kinds of the converter's sub-filter chain from its input to its
// output, "" when it has no sub-filter.
std::string chain_of(qv_autoconvert *c)
{
    qv_filter_internal *in = c->f->in;
    qv_filter *conv = nullptr;
    for (int n = 0; n < in->num_children; n++)
        if (!strcmp(qv_filter_get_info(in->children[n])->name, "convert"))
            conv = in->children[n];
    if (!conv)
        return "";
    std::string res;
    qv_pin *cur = conv->ppins[0];
    while (cur->user_conn != conv->ppins[1]) {
        qv_filter *next = nullptr;
        for (int n = 0; n < conv->in->num_children; n++)
            if (conv->in->children[n]->pins[0] == cur->user_conn)
                next = conv->in->children[n];
        if (!next)
            return res + "?";
        res += std::string(res.empty() ? "" : ",") + qv_filter_get_info(next)->name;
        cur = next->pins[1];
    }
    return res.empty() ? "(empty)" : res;
}

// Warnings, errors and infos, as "<level>: <text>" lines.
std::vector<std::string> messages(LogCapture &log)
{
    std::vector<std::string> res;
    for (const LogEntry &e : log.entries())
        if (e.level <= QV_MSGL_INFO && (e.prefix.find("autoconvert") != std::string::npos))
            res.push_back(std::string(qv_log_levels[e.level]) + ": " + e.text);
    return res;
}

enum InputKind { SW_420P, SW_NV12, VT_NV12, VT_NO_CTX };

qv_image *make_input(InputKind kind)
{
    switch (kind) {
    case SW_420P: return sw_image(IMGFMT_420P);
    case SW_NV12: return sw_image(IMGFMT_NV12);
    case VT_NV12: return vt_image(IMGFMT_NV12);
    case VT_NO_CTX: {
        qv_image *img = vt_image(IMGFMT_NV12);
        av_buffer_unref(&img->hwctx);
        return img;
    }
    }
    return nullptr;
}

struct PlanCase {
    const char *what;
    InputKind input;
    std::vector<int> accepted;  // through the stand-in output's query
    std::vector<std::pair<int, int>> with_subfmt;  // accepted (format, sub-format) pairs besides
    std::map<int, UploadRule> uploads;
    bool ok;
    const char *chain;  // sub-filter kinds in chain order; "" = none
    std::vector<std::string> msgs;
    std::vector<std::string> calls = {};
};

void PrintTo(const PlanCase &c, std::ostream *os)
{
    *os << c.what;
}

class PlanningTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanningTable, SlotsAndMessages)
{
    const PlanCase &tc = GetParam();
    upload_rules = tc.uploads;
    upload_calls.clear();
    Graph g;
    Source src(g.root);
    qv_autoconvert *c = qv_autoconvert_create(g.root);
    c->hwtransfer = &stand_in_transfer;
    StandInVo(tc.accepted).apply(c);
    for (auto [fmt, sub] : tc.with_subfmt)
        qv_autoconvert_add_imgfmt(c, fmt, sub);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());

    qv_image *img = make_input(tc.input);
    ASSERT_TRUE(img);
    // The probe plans silently and keeps nothing.
    EXPECT_EQ(qv_autoconvert_probe_input_video(c, img), tc.ok);
    EXPECT_EQ(chain_of(c), "");
    EXPECT_TRUE(messages(g.log).empty());
    upload_calls.clear();

    src.push(qv_make_frame(QV_FRAME_VIDEO, img));
    Reader r;
    r.read_all(qv_filter_get_named_pin(c->f, "out"), 1);
    // A frame that cannot be converted is held, never passed on as it is.
    EXPECT_EQ(r.frames.size(), tc.ok ? 1u : 0u);
    r.read_all(qv_filter_get_named_pin(c->f, "out"), 1);
    EXPECT_EQ(r.frames.size(), tc.ok ? 1u : 0u);
    EXPECT_EQ(qv_filter_has_failed(c->f), !tc.ok);
    EXPECT_EQ(chain_of(c), tc.chain);
    EXPECT_EQ(messages(g.log), tc.msgs);
    if (!tc.calls.empty()) {
        EXPECT_EQ(upload_calls, tc.calls);
    }
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_IS_ACTIVE};
    EXPECT_TRUE(qv_filter_command(c->f, &cmd));
    EXPECT_EQ(cmd.is_active, *tc.chain != 0);
}

const std::string I = "info: ", W = "warn: ", E = "error: ";

INSTANTIATE_TEST_SUITE_P(
    Autoconvert, PlanningTable,
    ::testing::Values(
        PlanCase{"anything goes", SW_420P, {}, {}, {}, true, "", {}},
        PlanCase{"software format accepted", SW_420P, {IMGFMT_BGRA, IMGFMT_420P}, {}, {}, true, "", {}},
        PlanCase{"software scaled", SW_420P, {IMGFMT_BGRA}, {}, {}, true, "swscale",
                 {I + "Converting yuv420p -> bgra\n"}},
        PlanCase{"hardware downloaded into an accepted format", VT_NV12, {IMGFMT_NV12, IMGFMT_420P}, {}, {}, true,
                 "hwdownload", {I + "HW-downloading from videotoolbox\n"}},
        PlanCase{"hardware downloaded and scaled", VT_NV12, {IMGFMT_BGRA}, {}, {}, true, "hwdownload,swscale",
                 {I + "HW-downloading from videotoolbox\n", I + "Converting nv12 -> bgra\n"}},
        PlanCase{"hardware accepted as it is", VT_NV12, {IMGFMT_VIDEOTOOLBOX}, {}, {}, true, "", {}},
        PlanCase{"software scaled into the uploader's format",
                 SW_420P,
                 {IMGFMT_VIDEOTOOLBOX},
                 {},
                 {{IMGFMT_VIDEOTOOLBOX, {true, IMGFMT_NV12}}},
                 true,
                 "swscale,hwupload",
                 {I + "HW-uploading to videotoolbox\n", I + "Converting yuv420p -> nv12\n"},
                 {"videotoolbox<-yuv420p"}},
        PlanCase{"software uploaded as it is",
                 SW_NV12,
                 {IMGFMT_VIDEOTOOLBOX},
                 {},
                 {{IMGFMT_VIDEOTOOLBOX, {true, IMGFMT_NV12}}},
                 true,
                 "hwupload",
                 {I + "HW-uploading to videotoolbox\n"}},
        PlanCase{"no uploader: nothing the scaler can make",
                 SW_420P,
                 {IMGFMT_VIDEOTOOLBOX},
                 {},
                 {},
                 false,
                 "",
                 {E + "Failed to create HW uploader for format yuv420p\n", E + "can't find video conversion for yuv420p\n"}},
        PlanCase{"same hardware, sub-format converted",
                 VT_NV12,
                 {},
                 {{IMGFMT_VIDEOTOOLBOX, IMGFMT_P010}},
                 {{IMGFMT_VIDEOTOOLBOX, {true, IMGFMT_P010, true}}},
                 true,
                 "hwconvert",
                 {I + "Converting videotoolbox[nv12] -> videotoolbox[p010]\n"},
                 {"videotoolbox<-nv12 same"}},
        PlanCase{"same hardware, uploader fails, downloaded instead",
                 VT_NV12,
                 {IMGFMT_BGRA},
                 {{IMGFMT_VIDEOTOOLBOX, IMGFMT_P010}},
                 {},
                 true,
                 "hwdownload,swscale",
                 {E + "Failed to create HW uploader for format nv12\n", I + "HW-downloading from videotoolbox\n",
                  I + "Converting nv12 -> bgra\n"}},
        // Another hardware format whose uploader wants another sub-format:
        // dropped, the next candidate is taken.
        PlanCase{"other hardware, mismatching uploader skipped",
                 VT_NV12,
                 {IMGFMT_VAAPI, IMGFMT_VULKAN},
                 {},
                 {{IMGFMT_VAAPI, {true, IMGFMT_P010}}, {IMGFMT_VULKAN, {true, IMGFMT_NV12}}},
                 true,
                 "hwupload",
                 {E + "Format nv12 is not supported by vaapi\n", I + "HW-uploading to vulkan\n"},
                 {"vaapi<-nv12", "vulkan<-nv12"}},
        // ... and with no other candidate the planning fails instead of
        // reporting success with an uploader that fails on every frame.
        PlanCase{"other hardware, only a mismatching uploader",
                 VT_NV12,
                 {IMGFMT_VAAPI},
                 {},
                 {{IMGFMT_VAAPI, {true, IMGFMT_P010}}},
                 false,
                 "",
                 {E + "Format nv12 is not supported by vaapi\n", E + "Failed to create HW uploader for format nv12\n"}},
        PlanCase{"other hardware, no uploader at all",
                 VT_NV12,
                 {IMGFMT_VAAPI},
                 {},
                 {},
                 false,
                 "",
                 {E + "Failed to create HW uploader for format nv12\n"}},
        PlanCase{"hardware format without frames context",
                 VT_NO_CTX,
                 {IMGFMT_BGRA},
                 {},
                 {},
                 false,
                 "",
                 {W + "Unexpected AVFrame/imgfmt hardware context mismatch.\n",
                  I + "HW-downloading from videotoolbox\n", E + "cannot copy surface of this format to CPU memory\n"}}),
    [](const ::testing::TestParamInfo<PlanCase> &info) {
        std::string n = info.param.what;
        for (char &ch : n)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return n;
    });

// Frames through a graph: conforming ones pass untouched, a format change
// rebuilds the conversion, the scaler's output is of the chosen format.
TEST(AutoconvertVideo, FramesThroughTheGraph)
{
    Graph g;
    Source src(g.root);
    qv_autoconvert *c = qv_autoconvert_create(g.root);
    qv_autoconvert_add_imgfmt(c, IMGFMT_420P, 0);
    qv_autoconvert_add_imgfmt(c, IMGFMT_BGRA, 0);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());
    qv_image *first = sw_image(IMGFMT_420P);
    first->pts = 1;
    src.push(qv_make_frame(QV_FRAME_VIDEO, first));
    qv_image *second = sw_image(IMGFMT_NV12);
    second->pts = 2;
    src.push(qv_make_frame(QV_FRAME_VIDEO, second));
    src.push(qv_make_frame(QV_FRAME_VIDEO, sw_image(IMGFMT_NV12)));
    src.push(qv_make_frame(QV_FRAME_VIDEO, sw_image(IMGFMT_420P)));
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(qv_filter_get_named_pin(c->f, "out"));
    ASSERT_TRUE(r.eof);
    ASSERT_EQ(r.frames.size(), 4u);
    EXPECT_EQ(r.frames[0].data, first);  // untouched
    qv_image *conv = (qv_image *)r.frames[1].data;
    EXPECT_NE(conv->imgfmt, IMGFMT_NV12);
    EXPECT_TRUE(conv->imgfmt == IMGFMT_420P || conv->imgfmt == IMGFMT_BGRA);
    EXPECT_EQ(conv->pts, 2);
    EXPECT_EQ(conv->w, 64);
    EXPECT_EQ(((qv_image *)r.frames[3].data)->imgfmt, IMGFMT_420P);
    EXPECT_FALSE(qv_filter_has_failed(c->f));
    std::string log = g.log.text();
    EXPECT_NE(log.find("Sub-filter requires draining but we must destroy it now."), std::string::npos);
}

// Target parameters: the scaler outputs exactly those; equal parameters
// need no conversion.
TEST(AutoconvertVideo, TargetParameters)
{
    Graph g;
    Source src(g.root);
    qv_autoconvert *c = qv_autoconvert_create(g.root);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());
    qv_image *in = sw_image(IMGFMT_420P);
    qv_image_params target = in->params;
    qv_autoconvert_set_target_image_params(c, &target);
    qv_image *same = qv_image_new_ref(in);
    EXPECT_TRUE(qv_autoconvert_probe_input_video(c, same));
    src.push(qv_make_frame(QV_FRAME_VIDEO, same));
    Reader r;
    r.read_all(qv_filter_get_named_pin(c->f, "out"), 1);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(chain_of(c), "");

    target.imgfmt = IMGFMT_BGRA;
    target.w = 32;
    target.h = 24;
    qv_autoconvert_set_target_image_params(c, &target);
    src.push(qv_make_frame(QV_FRAME_VIDEO, in));
    Reader r2;
    r2.read_all(qv_filter_get_named_pin(c->f, "out"), 1);
    ASSERT_EQ(r2.frames.size(), 1u);
    qv_image *out = (qv_image *)r2.frames[0].data;
    EXPECT_EQ(out->imgfmt, IMGFMT_BGRA);
    EXPECT_EQ(out->w, 32);
    EXPECT_EQ(out->h, 24);
    EXPECT_EQ(chain_of(c), "swscale");
}

// Simulated VideoToolbox frames: downloaded and scaled to BGRA, and
// software frames scaled and uploaded into VideoToolbox frames.
TEST(AutoconvertVideo, HardwareTransfersThroughTheGraph)
{
    upload_rules = {{IMGFMT_VIDEOTOOLBOX, {true, IMGFMT_NV12}}};
    Graph g;
    Source src(g.root);
    qv_autoconvert *down = qv_autoconvert_create(g.root);
    down->hwtransfer = &stand_in_transfer;
    qv_autoconvert_add_imgfmt(down, IMGFMT_BGRA, 0);
    qv_autoconvert *up = qv_autoconvert_create(g.root);
    up->hwtransfer = &stand_in_transfer;
    qv_autoconvert_add_imgfmt(up, IMGFMT_VIDEOTOOLBOX, 0);
    qv_pin_connect(qv_filter_get_named_pin(down->f, "in"), src.out());
    qv_pin_connect(qv_filter_get_named_pin(up->f, "in"), qv_filter_get_named_pin(down->f, "out"));
    src.push(qv_make_frame(QV_FRAME_VIDEO, vt_image(IMGFMT_NV12)));
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(qv_filter_get_named_pin(up->f, "out"));
    ASSERT_TRUE(r.eof);
    ASSERT_EQ(r.frames.size(), 1u);
    qv_image *out = (qv_image *)r.frames[0].data;
    EXPECT_EQ(out->imgfmt, IMGFMT_VIDEOTOOLBOX);
    EXPECT_EQ(out->params.hw_subfmt, IMGFMT_NV12);
    EXPECT_EQ(out->w, 64);
    EXPECT_EQ(chain_of(down), "hwdownload,swscale");
    EXPECT_EQ(chain_of(up), "swscale,hwupload");
    EXPECT_FALSE(qv_filter_has_failed(g.root));
}

// Every software format allowed: software frames pass untouched, hardware
// frames are only downloaded (their download format is allowed).
TEST(AutoconvertVideo, AllSoftwareFormats)
{
    Graph g;
    Source src(g.root);
    qv_autoconvert *c = qv_autoconvert_create(g.root);
    c->hwtransfer = &stand_in_transfer;
    qv_autoconvert_add_all_sw_imgfmts(c);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());
    qv_image *sw = sw_image(IMGFMT_P010);
    src.push(qv_make_frame(QV_FRAME_VIDEO, sw));
    src.push(qv_make_frame(QV_FRAME_VIDEO, vt_image(IMGFMT_NV12)));
    Reader r;
    r.read_all(qv_filter_get_named_pin(c->f, "out"), 1);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].data, sw);
    EXPECT_EQ(chain_of(c), "");
    Reader r2;
    r2.read_all(qv_filter_get_named_pin(c->f, "out"), 1);
    ASSERT_EQ(r2.frames.size(), 1u);
    EXPECT_EQ(((qv_image *)r2.frames[0].data)->imgfmt, IMGFMT_NV12);
    EXPECT_EQ(chain_of(c), "hwdownload");
    // Without hardware transfer filters the hardware frame cannot be planned.
    c->hwtransfer = nullptr;
    qv_image *hw = vt_image(IMGFMT_NV12);
    EXPECT_FALSE(qv_autoconvert_probe_input_video(c, hw));
    ta_free(hw);
}

// A converter left with its default transfer filters downloads a simulated
// VideoToolbox frame through the engine's own "hwdownload".
TEST(AutoconvertVideo, DefaultTransferIsTheEnginesDownload)
{
    Graph g;
    Source src(g.root);
    qv_autoconvert *c = qv_autoconvert_create(g.root);
    qv_autoconvert_add_imgfmt(c, IMGFMT_NV12, 0);
    qv_pin_connect(qv_filter_get_named_pin(c->f, "in"), src.out());
    src.push(qv_make_frame(QV_FRAME_VIDEO, vt_image(IMGFMT_NV12)));
    src.push(QV_EOF_FRAME);
    Reader r;
    r.read_all(qv_filter_get_named_pin(c->f, "out"));
    ASSERT_EQ(r.frames.size(), 1u);
    qv_image *out = (qv_image *)r.frames[0].data;
    EXPECT_EQ(out->imgfmt, IMGFMT_NV12);
    EXPECT_FALSE(out->hwctx);
    EXPECT_EQ(chain_of(c), "hwdownload");
    EXPECT_FALSE(qv_filter_has_failed(g.root));
}

// The scaler filter alone: best output format, other frames refused.
TEST(SwsFilter, BestFormatAndRefusals)
{
    Graph g;
    qv_sws_filter *s = qv_sws_filter_create(g.root);
    ASSERT_TRUE(s);
    EXPECT_STREQ(qv_filter_get_info(s->f)->name, "swscale");
    int cands[] = {IMGFMT_VIDEOTOOLBOX, IMGFMT_BGRA, IMGFMT_420P};
    EXPECT_EQ(qv_sws_find_best_out_format(s, IMGFMT_420P, cands, 3), IMGFMT_420P);
    EXPECT_EQ(qv_sws_find_best_out_format(s, IMGFMT_420P, cands, 2), IMGFMT_BGRA);
    EXPECT_EQ(qv_sws_find_best_out_format(s, IMGFMT_420P, cands, 1), 0);
    EXPECT_TRUE(qv_sws_supports_input(IMGFMT_NV12));
    EXPECT_FALSE(qv_sws_supports_input(IMGFMT_VIDEOTOOLBOX));

    Source src(g.root);
    qv_pin_connect(qv_filter_get_named_pin(s->f, "in"), src.out());
    src.push(qv_make_frame(QV_FRAME_AUDIO, counting_aframe(16, 0, 0)));
    Reader r;
    r.read_all(qv_filter_get_named_pin(s->f, "out"));
    EXPECT_TRUE(qv_filter_has_failed(s->f));
    EXPECT_NE(g.log.text().find("video frame expected"), std::string::npos);
}

}  // namespace
}  // namespace qov_test
