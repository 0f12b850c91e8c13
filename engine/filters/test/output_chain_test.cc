// The output chains, over real frames and a real graph: conversion into what
// a (scripted) video output accepts, the final converter's failure, failing
// user filters bypassed, user filter list updates and labels, commands by
// label, audio format changes waiting for the audio output, speed routing,
// the measured delay, the display callbacks, and a libavfilter user filter
// compared byte for byte with the ffmpeg tool.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "audio/chmap.h"
#include "audio/out/ao.h"
#include "filters/f_output_chain.h"
#include "filters/graph_state.h"
#include "filters/test/clip_fixture.h"
#include "filters/test/graph_fixture.h"
#include "filters/user_filters.h"
#include "options/m_option.h"
#include "options/m_option_obj_settings.h"
#include "video/test/vo_fixture.h"

namespace {

using qov_test::Graph;
using qov_test::Reader;
using qov_test::Source;

qv_image *image_of(qv_frame f)
{
    return (qv_image *)f.data;
}

// A settings list parsed from option text, freed with the holder.
struct SettingsList {
    m_obj_settings *list = nullptr;
    SettingsList(qv_log *log, const m_obj_list *ol, const char *text)
    {
        m_option opt = {};
        opt.name = "vf";
        opt.type = &m_option_type_obj_settings_list;
        opt.priv = ol;
        EXPECT_GE(m_option_parse(log, &opt, bstr0("vf"), bstr0(text), &list), 0) << text;
    }
    ~SettingsList() { m_option_type_obj_settings_list.free(&list); }
    SettingsList(const SettingsList &) = delete;
    SettingsList &operator=(const SettingsList &) = delete;
};

// A video output accepting the given formats.
struct FakeVo {
    qov_test::TestVo t;
    vo &v;
    explicit FakeVo(std::vector<int> formats, int caps = 0) : t(caps), v(make(formats)) {}

private:
    vo &make(const std::vector<int> &formats)
    {
        for (int fmt : formats)
            t.accepted[fmt - IMGFMT_START] = true;
        EXPECT_TRUE(t.create());
        return *t.v;
    }
};

// A chain fed by a source and read at its output.
struct ChainRig {
    Graph g;
    qv_output_chain *chain = nullptr;
    Source *src = nullptr;
    Reader out;

    explicit ChainRig(qv_output_chain_type type)
    {
        chain = qv_output_chain_create(g.root, type);
        EXPECT_TRUE(chain);
        src = new Source(g.root);
        qv_pin_connect(chain->f->pins[0], src->out());
    }
    ~ChainRig() { delete src; }
    ChainRig(const ChainRig &) = delete;
    ChainRig &operator=(const ChainRig &) = delete;

    void push_images(const std::vector<qv_image *> &imgs, bool eof)
    {
        for (qv_image *img : imgs)
            src->push(qv_make_frame(QV_FRAME_VIDEO, img));
        if (eof)
            src->push(QV_EOF_FRAME);
        qv_filter_wakeup(src->f);
    }
    void read() { out.read_all(chain->f->pins[1]); }
    bool update(const char *text)
    {
        SettingsList l(g.log.log, video ? &qv_vf_obj_list : &qv_af_obj_list, text);
        return qv_output_chain_update_filters(chain, l.list);
    }
    bool video = true;
    // The wrapped filters of the chain's stages of the given kind.
    std::set<qv_filter *> stages(const char *kind)
    {
        std::set<qv_filter *> res;
        qv_filter_internal *in = chain->f->in;
        for (int n = 0; n < in->num_children; n++) {
            qv_filter_internal *w = in->children[n]->in;
            for (int k = 0; k < w->num_children; k++) {
                if (strcmp(qv_filter_get_info(w->children[k])->name, kind) == 0)
                    res.insert(w->children[k]);
            }
        }
        return res;
    }
};

std::vector<qv_image *> clip_frames(const qov_test::TempDir &dir, int w, int h, int frames)
{
    return qov_test::clip::decode_all(qov_test::clip::make_clip(dir, "clip.mkv", w, h, frames));
}

struct ConvertCase {
    const char *name;
    std::vector<int> accepted;
    bool with_vo;
    int out_fmt;
    bool untouched;  // frames reach the output as they entered
};

TEST(OutputChain, VideoConvertsIntoWhatTheOutputAccepts)
{
    qov_test::TempDir dir;
    const ConvertCase cases[] = {
        {"bgra only", {IMGFMT_BGRA}, true, IMGFMT_BGRA, false},
        {"rgb0 and nv12", {IMGFMT_RGB0, IMGFMT_NV12}, true, IMGFMT_NV12, false},
        {"yuv420p among others", {IMGFMT_BGRA, IMGFMT_420P}, true, IMGFMT_420P, true},
        {"no output", {}, false, IMGFMT_420P, true},
    };
    for (const ConvertCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qv_image *> imgs = clip_frames(dir, 64, 48, 3);
        std::vector<uint8_t *> planes;
        for (qv_image *img : imgs)
            planes.push_back(img->planes[0]);
        ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
        FakeVo vo(c.accepted);
        if (c.with_vo)
            qv_output_chain_set_vo(rig.chain, &vo.v);
        EXPECT_FALSE(rig.chain->reconfig_happened);
        rig.push_images(imgs, true);
        rig.read();
        ASSERT_TRUE(rig.out.eof);
        EXPECT_TRUE(rig.chain->got_output_eof);
        ASSERT_EQ(rig.out.frames.size(), 3u);
        for (size_t n = 0; n < 3; n++) {
            qv_image *img = image_of(rig.out.frames[n]);
            EXPECT_EQ(img->imgfmt, c.out_fmt);
            EXPECT_EQ(img->w, 64);
            EXPECT_EQ(img->h, 48);
            EXPECT_EQ(img->planes[0] == planes[n], c.untouched);
        }
        EXPECT_EQ(rig.chain->input_params.imgfmt, IMGFMT_420P);
        EXPECT_EQ(rig.chain->output_params.imgfmt, c.out_fmt);
        EXPECT_EQ(rig.chain->output_params.w, 64);
        EXPECT_TRUE(rig.chain->reconfig_happened);
        EXPECT_FALSE(rig.chain->failed_output_conversion);
    }
}

TEST(OutputChain, UnreachableOutputFormatEndsTheStreamWithOneEof)
{
    qov_test::TempDir dir;
    ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
    // libswscale cannot write Bayer images: nothing the output takes is reachable.
    FakeVo vo({pixfmt2imgfmt(AV_PIX_FMT_BAYER_RGGB8)});
    qv_output_chain_set_vo(rig.chain, &vo.v);
    rig.push_images(clip_frames(dir, 64, 48, 3), false);
    rig.read();
    EXPECT_TRUE(rig.out.eof);
    EXPECT_TRUE(rig.out.frames.empty());
    EXPECT_TRUE(rig.chain->failed_output_conversion);
    EXPECT_TRUE(rig.chain->got_output_eof);
    std::string log = rig.g.log.text();
    EXPECT_NE(log.find("fatal: Cannot convert decoder/filter output to any format supported by the output.\n"),
              std::string::npos)
        << log;
    // Exactly one EOF: more input and more reads give nothing.
    rig.push_images(clip_frames(dir, 64, 48, 2), true);
    Reader again;
    again.read_all(rig.chain->f->pins[1]);
    EXPECT_FALSE(again.eof);
    EXPECT_TRUE(again.frames.empty());
    EXPECT_TRUE(again.stalled);
    // A hard reset forgets the failure; an output that takes yuv420p works.
    qv_output_chain_reset_harder(rig.chain);
    EXPECT_FALSE(rig.chain->failed_output_conversion);
    FakeVo good({IMGFMT_420P});
    qv_output_chain_set_vo(rig.chain, &good.v);
    rig.push_images(clip_frames(dir, 64, 48, 2), true);
    Reader after;
    after.read_all(rig.chain->f->pins[1]);
    EXPECT_TRUE(after.eof);
    ASSERT_GE(after.frames.size(), 2u);  // with what waited in the source
    for (qv_frame &f : after.frames)
        EXPECT_EQ(image_of(f)->imgfmt, IMGFMT_420P);
}

TEST(OutputChain, FailingUserFilterIsDisabledAndBypassed)
{
    qov_test::TempDir dir;
    struct {
        const char *list;
        const char *shown;
    } cases[] = {
        {"crop=w=1000:h=1000", "crop.00"},  // larger than the picture: the graph cannot be built
        {"@big:crop=w=1000:h=1000", "big"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.list);
        ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
        ASSERT_TRUE(rig.update(c.list));
        std::vector<qv_image *> imgs = clip_frames(dir, 64, 48, 4);
        std::vector<std::string> bytes;
        for (qv_image *img : imgs)
            bytes.push_back(qov_test::clip::packed(img));
        rig.push_images(imgs, true);
        rig.read();
        EXPECT_TRUE(rig.out.eof);
        std::string log = rig.g.log.text();
        EXPECT_NE(log.find(std::string("error: Disabling filter ") + c.shown + " because it has failed.\n"),
                  std::string::npos)
            << log;
        // The stream continues unfiltered; the first frame went into the failed build.
        ASSERT_GE(rig.out.frames.size(), 3u);
        for (size_t n = 0; n < rig.out.frames.size(); n++) {
            qv_image *img = image_of(rig.out.frames[n]);
            EXPECT_EQ(img->w, 64);
            EXPECT_TRUE(qov_test::clip::packed(img) == bytes[bytes.size() - rig.out.frames.size() + n]);
        }
        EXPECT_FALSE(rig.chain->failed_output_conversion);
    }
}

// The "User filter list:" lines of the last update.
std::string filter_list_log(Graph &g)
{
    std::string log = g.log.text();
    size_t at = log.rfind("v: User filter list:\n");
    return at == std::string::npos ? "" : log.substr(at);
}

TEST(OutputChain, ListUpdatesKeepEqualFiltersAndGenerateLabels)
{
    ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
    ASSERT_TRUE(rig.update("scale=w=32:h=24,scale=w=16:h=12,hflip"));
    EXPECT_EQ(filter_list_log(rig.g), "v: User filter list:\n"
                                      "v:   scale (scale.00)\n"
                                      "v:   scale (scale.01)\n"
                                      "v:   hflip (hflip.00)\n");
    std::set<qv_filter *> first = rig.stages("lavfi");
    ASSERT_EQ(first.size(), 3u);

    // The same list again: every instance kept, labels generated again.
    ASSERT_TRUE(rig.update("scale=w=32:h=24,scale=w=16:h=12,hflip"));
    EXPECT_EQ(rig.stages("lavfi"), first);
    EXPECT_EQ(filter_list_log(rig.g), "v: User filter list:\n"
                                      "v:   scale (scale.00)\n"
                                      "v:   scale (scale.01)\n"
                                      "v:   hflip (hflip.00)\n");

    // One entry changed: the others keep their filters, one new filter.
    ASSERT_TRUE(rig.update("scale=w=32:h=24,vflip,hflip"));
    std::set<qv_filter *> second = rig.stages("lavfi");
    ASSERT_EQ(second.size(), 3u);
    std::vector<qv_filter *> kept;
    for (qv_filter *f : second) {
        if (first.count(f))
            kept.push_back(f);
    }
    EXPECT_EQ(kept.size(), 2u);

    // A user label takes scale.00, so the generated one is scale.01 (the
    // label is set through the API: option text cannot hold a dot in it).
    char *scale_args[] = {(char *)"w", (char *)"32", (char *)"h", (char *)"24", nullptr};
    m_obj_settings labelled[] = {{(char *)"hflip", (char *)"scale.00", true, nullptr},
                                 {(char *)"scale", (char *)"", true, scale_args},
                                 {(char *)"vflip", (char *)"", false, nullptr},
                                 {}};
    ASSERT_TRUE(qv_output_chain_update_filters(rig.chain, labelled));
    EXPECT_EQ(filter_list_log(rig.g), "v: User filter list:\n"
                                      "v:   hflip (scale.00)\n"
                                      "v:   scale (scale.01)\n");
    EXPECT_EQ(rig.stages("lavfi").size(), 2u);

    // A failed update leaves the chain as it was.
    std::set<qv_filter *> before = rig.stages("lavfi");
    m_obj_settings bad[] = {{(char *)"hflip", (char *)"", true, nullptr},
                            {(char *)"nosuchfilter", (char *)"", true, nullptr},
                            {}};
    EXPECT_FALSE(qv_output_chain_update_filters(rig.chain, bad));
    EXPECT_NE(rig.g.log.text().find("error: Creating filter 'nosuchfilter' failed.\n"), std::string::npos);
    EXPECT_EQ(rig.stages("lavfi"), before);

    // The empty list.
    ASSERT_TRUE(qv_output_chain_update_filters(rig.chain, nullptr));
    EXPECT_EQ(filter_list_log(rig.g), "v: User filter list:\nv:   (empty)\n");
    EXPECT_TRUE(rig.stages("lavfi").empty());

    // A hundred filters of one name: the 101st gets no label (the engine's
    // own "format" filter, cheaper to make a hundred times than a graph).
    m_obj_settings list[102] = {};
    for (int n = 0; n < 101; n++)
        list[n] = {(char *)"format", (char *)"", true, nullptr};
    ASSERT_TRUE(qv_output_chain_update_filters(rig.chain, list));
    std::string shown = filter_list_log(rig.g);
    EXPECT_NE(shown.find("v:   format (format.99)\n"), std::string::npos);
    EXPECT_NE(shown.find("v:   format (-)\n"), std::string::npos);
    EXPECT_EQ(rig.stages("format").size(), 101u);
}

TEST(OutputChain, CommandsByLabel)
{
    qov_test::TempDir dir;
    ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
    ASSERT_TRUE(rig.update("@h:hue,hue"));
    rig.push_images(clip_frames(dir, 64, 48, 2), false);
    rig.out.read_all(rig.chain->f->pins[1], 1);  // the graphs are built
    ASSERT_EQ(rig.out.frames.size(), 1u);

    struct {
        const char *label;
        int type;
        bool answer;
    } cases[] = {
        {"h", QV_FILTER_COMMAND_TEXT, true},
        {"hue.00", QV_FILTER_COMMAND_TEXT, true},
        {"all", QV_FILTER_COMMAND_TEXT, true},
        {"all", QV_FILTER_COMMAND_IS_ACTIVE, false},  // looks for a filter labelled "all"
        {"nosuch", QV_FILTER_COMMAND_TEXT, false},
        {"", QV_FILTER_COMMAND_TEXT, false},
        {nullptr, QV_FILTER_COMMAND_TEXT, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label ? c.label : "(none)");
        struct qv_filter_command cmd = {.type = c.type, .target = "hue", .cmd = "s", .arg = "0"};
        EXPECT_EQ(qv_output_chain_command(rig.chain, c.label, &cmd), c.answer);
    }
    // Both hue filters took s=0: the next frame is grey.
    rig.read();
    ASSERT_EQ(rig.out.frames.size(), 2u);
    qv_image *img = image_of(rig.out.frames[1]);
    for (int pl = 1; pl < 3; pl++) {
        for (int y = 0; y < qv_image_plane_h(img, pl); y++) {
            for (int x = 0; x < qv_image_plane_w(img, pl); x++)
                ASSERT_NEAR(img->planes[pl][y * img->stride[pl] + x], 128, 1) << pl << " " << x << "," << y;
        }
    }
}

TEST(OutputChain, LibavfilterUserFilterMatchesFfmpeg)
{
    qov_test::TempDir dir;
    std::string clip = qov_test::clip::make_clip(dir, "clip.mkv", 160, 90, 6);
    ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
    FakeVo vo({IMGFMT_420P, IMGFMT_BGRA});
    qv_output_chain_set_vo(rig.chain, &vo.v);
    ASSERT_TRUE(rig.update("hflip"));
    rig.push_images(qov_test::clip::decode_all(clip), true);
    rig.read();
    ASSERT_TRUE(rig.out.eof);
    std::vector<std::string> ref = qov_test::clip::ffmpeg_frames(dir, {clip}, "hflip", 160, 90);
    ASSERT_EQ(rig.out.frames.size(), ref.size());
    ASSERT_EQ(ref.size(), 6u);
    for (size_t n = 0; n < ref.size(); n++) {
        qv_image *img = image_of(rig.out.frames[n]);
        ASSERT_EQ(img->imgfmt, IMGFMT_420P);
        EXPECT_TRUE(qov_test::clip::packed(img) == ref[n]) << n;
    }
}

TEST(OutputChain, MeasuredDelayAndSubtitleUpdates)
{
    qov_test::TempDir dir;
    ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
    EXPECT_EQ(qv_output_get_measured_total_delay(rig.chain), 0);
    // One second is added to every pts on the way: the delay is -1 s.
    ASSERT_TRUE(rig.update("setpts=PTS+1/TB"));
    std::vector<double> seen;
    rig.chain->update_subtitles = [](void *ctx, double pts) { ((std::vector<double> *)ctx)->push_back(pts); };
    rig.chain->update_subtitles_ctx = &seen;
    std::vector<qv_image *> imgs = clip_frames(dir, 64, 48, 3);
    std::vector<double> pts;
    for (qv_image *img : imgs)
        pts.push_back(img->pts);
    rig.push_images(imgs, true);
    rig.read();
    ASSERT_EQ(rig.out.frames.size(), 3u);
    EXPECT_NEAR(qv_frame_get_pts(rig.out.frames[0]), pts[0] + 1, 1e-6);
    EXPECT_NEAR(qv_output_get_measured_total_delay(rig.chain), -1.0, 1e-6);
    EXPECT_EQ(seen, pts);
    // After a reset nothing is known again.
    qv_filter_reset(rig.chain->f);
    EXPECT_EQ(qv_output_get_measured_total_delay(rig.chain), 0);
    EXPECT_FALSE(qv_output_chain_deinterlace_active(rig.chain));
}

TEST(OutputChain, VideoOutputHookUpAndDisplayCallbacks)
{
    struct {
        int caps;
        bool vflip, rotate90;
    } cases[] = {{0, false, false}, {VO_CAPS_ROTATE_90, false, true}, {VO_CAPS_VFLIP, true, false},
                 {VO_CAPS_ROTATE_90 | VO_CAPS_VFLIP, true, true}};
    for (auto &c : cases) {
        ChainRig rig(QV_OUTPUT_CHAIN_VIDEO);
        qv_stream_info *info = qv_filter_find_stream_info(rig.chain->f);
        ASSERT_TRUE(info);
        int res[2] = {-1, -1};
        EXPECT_EQ(info->get_display_fps(info), 0);
        info->get_display_res(info, res);
        EXPECT_EQ(res[0], -1);

        FakeVo vo({IMGFMT_420P}, c.caps);
        vo.t.display_fps = 59.94;
        vo.t.display_res[0] = 3840;
        vo.t.display_res[1] = 2160;
        vo.v.osd = (osd_state *)&vo;
        vo.v.hwdec_devs = (qv_hwdec_devices *)&vo.t;
        qv_output_chain_set_vo(rig.chain, &vo.v);
        EXPECT_EQ(info->vflip, c.vflip);
        EXPECT_EQ(info->rotate90, c.rotate90);
        EXPECT_EQ(info->dr_vo, &vo.v);
        EXPECT_EQ(info->osd, vo.v.osd);
        EXPECT_EQ(info->hwdec_devs, vo.v.hwdec_devs);
        EXPECT_DOUBLE_EQ(info->get_display_fps(info), 59.94);
        info->get_display_res(info, res);
        EXPECT_EQ(res[0], 3840);
        EXPECT_EQ(res[1], 2160);
        // An output that cannot tell leaves the values alone.
        vo.t.display_fps = 0;
        vo.t.display_res[0] = 0;
        EXPECT_EQ(info->get_display_fps(info), 0);
        info->get_display_res(info, res);
        EXPECT_EQ(res[0], 3840);

        qv_output_chain_set_vo(rig.chain, nullptr);
        EXPECT_FALSE(info->vflip);
        EXPECT_FALSE(info->rotate90);
        EXPECT_EQ(info->dr_vo, nullptr);
        EXPECT_EQ(info->osd, nullptr);
        EXPECT_EQ(info->hwdec_devs, nullptr);
    }
    // Audio chains carry no stream information.
    Graph g;
    qv_output_chain *a = qv_output_chain_create(g.root, QV_OUTPUT_CHAIN_AUDIO);
    EXPECT_EQ(qv_filter_find_stream_info(a->f), nullptr);
}

// Audio: float stereo 48 kHz frames of 1024 samples.
void push_audio(Source *src, int frames, double start = 0)
{
    for (int n = 0; n < frames; n++)
        src->push(qv_make_frame(QV_FRAME_AUDIO, qov_test::counting_aframe(1024, 0, start + n * 1024 / 48000.0)));
}

int total_samples(Reader &r)
{
    int total = 0;
    for (qv_frame &f : r.frames)
        total += qv_aframe_get_size((qv_aframe *)f.data);
    return total;
}

struct AudioRig : ChainRig {
    ao out_dev = {};
    AudioRig() : ChainRig(QV_OUTPUT_CHAIN_AUDIO) { video = false; }
    // Opens the output in s16 44.1 kHz stereo when the chain asks for one.
    void open_output()
    {
        ASSERT_TRUE(chain->ao_needs_update);
        out_dev.samplerate = 44100;
        out_dev.format = AF_FORMAT_S16;
        qv_chmap_from_str(&out_dev.channels, bstr0("stereo"));
        qv_output_chain_set_ao(chain, &out_dev);
        qv_filter_wakeup(chain->f);
    }
};

TEST(OutputChain, AudioFormatChangeWaitsForTheOutput)
{
    AudioRig rig;
    push_audio(rig.src, 10);
    rig.src->push(QV_EOF_FRAME);
    rig.read();
    // Everything is held until the output is opened for the new format.
    EXPECT_TRUE(rig.out.frames.empty());
    EXPECT_FALSE(rig.out.eof);
    ASSERT_TRUE(rig.chain->ao_needs_update);
    EXPECT_TRUE(rig.chain->reconfig_happened);
    EXPECT_EQ(qv_aframe_get_format(rig.chain->input_aformat), AF_FORMAT_FLOAT);
    EXPECT_EQ(qv_aframe_get_rate(rig.chain->input_aformat), 48000);
    EXPECT_EQ(qv_aframe_get_format(rig.chain->output_aformat), AF_FORMAT_FLOAT);
    EXPECT_EQ(qv_aframe_get_rate(rig.chain->output_aformat), 48000);
    EXPECT_NE(rig.g.log.text().find("v: [in] 48000Hz stereo 2ch float\n"), std::string::npos);

    rig.open_output();
    EXPECT_FALSE(rig.chain->ao_needs_update);
    rig.read();
    ASSERT_TRUE(rig.out.eof);
    ASSERT_FALSE(rig.out.frames.empty());
    for (qv_frame &f : rig.out.frames) {
        EXPECT_EQ(qv_aframe_get_format((qv_aframe *)f.data), AF_FORMAT_S16);
        EXPECT_EQ(qv_aframe_get_rate((qv_aframe *)f.data), 44100);
    }
    EXPECT_NEAR(total_samples(rig.out), 10240 * 44100 / 48000, 64);
    EXPECT_EQ(qv_aframe_get_format(rig.chain->output_aformat), AF_FORMAT_S16);
    EXPECT_FALSE(rig.chain->failed_output_conversion);
}

// Reads what the chain gives now; the formats of the frames read.
std::vector<std::pair<int, int>> read_formats(AudioRig &rig, Reader &r)
{
    size_t before = r.frames.size();
    r.read_all(rig.chain->f->pins[1]);
    std::vector<std::pair<int, int>> res;
    for (size_t n = before; n < r.frames.size(); n++) {
        qv_aframe *f = (qv_aframe *)r.frames[n].data;
        res.push_back({qv_aframe_get_format(f), qv_aframe_get_rate(f)});
    }
    return res;
}

TEST(OutputChain, AudioWaitsForTheOutputAtEveryFormatChange)
{
    AudioRig rig;
    Reader r;
    push_audio(rig.src, 4);
    qv_filter_wakeup(rig.src->f);
    EXPECT_TRUE(read_formats(rig, r).empty());
    rig.open_output();  // s16 44.1 kHz
    std::vector<std::pair<int, int>> got = read_formats(rig, r);
    ASSERT_FALSE(got.empty());
    for (auto &f : got)
        EXPECT_EQ(f, std::make_pair((int)AF_FORMAT_S16, 44100));

    // The decoder switches to s16: the chain waits for the output again.
    for (int n = 0; n < 4; n++) {
        rig.src->push(qv_make_frame(QV_FRAME_AUDIO,
                                    qov_test::counting_aframe(1024, 0, 1 + n * 1024 / 48000.0, AF_FORMAT_S16)));
    }
    qv_filter_wakeup(rig.src->f);
    got = read_formats(rig, r);
    for (auto &f : got)  // only the rest of the old format
        EXPECT_EQ(f, std::make_pair((int)AF_FORMAT_S16, 44100));
    ASSERT_TRUE(rig.chain->ao_needs_update);
    EXPECT_EQ(qv_aframe_get_format(rig.chain->output_aformat), AF_FORMAT_S16);
    EXPECT_EQ(qv_aframe_get_rate(rig.chain->output_aformat), 48000);
    EXPECT_EQ(qv_aframe_get_format(rig.chain->input_aformat), AF_FORMAT_S16);
    ao float_out;
    float_out.samplerate = 48000;
    float_out.format = AF_FORMAT_FLOAT;
    qv_chmap_from_str(&float_out.channels, bstr0("stereo"));
    qv_output_chain_set_ao(rig.chain, &float_out);
    qv_filter_wakeup(rig.chain->f);
    got = read_formats(rig, r);
    ASSERT_FALSE(got.empty());
    for (auto &f : got)
        EXPECT_EQ(f, std::make_pair((int)AF_FORMAT_FLOAT, 48000));

    // A hard reset forgets the output: the next frames ask for one again.
    qv_output_chain_reset_harder(rig.chain);
    EXPECT_FALSE(rig.chain->ao_needs_update);
    push_audio(rig.src, 2, 5);
    qv_filter_wakeup(rig.src->f);
    EXPECT_TRUE(read_formats(rig, r).empty());
    ASSERT_TRUE(rig.chain->ao_needs_update);
    rig.open_output();
    got = read_formats(rig, r);
    ASSERT_FALSE(got.empty());
    for (auto &f : got)
        EXPECT_EQ(f, std::make_pair((int)AF_FORMAT_S16, 44100));
}

TEST(OutputChain, AudioSpeedReachesTheLastFilterThatTakesIt)
{
    struct {
        const char *list;
        double speed, resample, drop;
        double ratio;           // output samples per input sample at 48 kHz out
        const char *automatic;  // what the automatic speed filter inserts, or null
    } cases[] = {
        {"scaletempo2", 1.5, 1.0, 1.0, 1 / 1.5, nullptr},  // the user's time-stretcher takes the speed
        {"", 1.0, 1.25, 1.0, 1 / 1.25, nullptr},           // the converter resamples
        {"drop", 2.0, 1.0, 1.0, 0.5, nullptr},             // the user's dropper drops every other frame
        {"", 1.25, 1.0, 1.0, 1 / 1.25, "adding scaletempo2"},  // no user filter takes it: "userspeed"
        {"", 1.0, 1.0, 1.5, 1 / 1.5, "adding drop"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.list);
        AudioRig rig;
        if (c.list[0]) {
            ASSERT_TRUE(rig.update(c.list));
        }
        qv_output_chain_set_audio_speed(rig.chain, c.speed, c.resample, c.drop);
        push_audio(rig.src, 40);
        rig.src->push(QV_EOF_FRAME);
        rig.read();
        rig.out_dev.samplerate = 48000;
        rig.out_dev.format = AF_FORMAT_FLOAT;
        qv_chmap_from_str(&rig.out_dev.channels, bstr0("stereo"));
        ASSERT_TRUE(rig.chain->ao_needs_update);
        qv_output_chain_set_ao(rig.chain, &rig.out_dev);
        qv_filter_wakeup(rig.chain->f);
        rig.read();
        ASSERT_TRUE(rig.out.eof);
        EXPECT_NEAR(total_samples(rig.out), 40 * 1024 * c.ratio, 40 * 1024 * 0.05);
        std::string log = rig.g.log.text();
        for (const char *inserted : {"adding scaletempo2", "adding drop"}) {
            bool want = c.automatic && strcmp(c.automatic, inserted) == 0;
            EXPECT_EQ(log.find(inserted) != std::string::npos, want) << inserted;
        }
    }
}

}  // namespace
