// Images and libav frames: frames decoded from an HDR10 HEVC stream made by
// libx265 keep their colour tags, HDR metadata and every side data type
// through image and back; attribute copies fix up the colour system.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
}

#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"
#include "ta/ta.h"
#include "video/image.h"

namespace {

// Decodes every frame of a raw HEVC stream.
std::vector<AVFrame *> decode_hevc(const std::string &data)
{
    std::vector<AVFrame *> frames;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext *avctx = avcodec_alloc_context3(codec);
    AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_HEVC);
    if (!avctx || !parser || avcodec_open2(avctx, codec, nullptr) < 0)
        return frames;
    AVPacket *pkt = av_packet_alloc();
    const uint8_t *p = (const uint8_t *)data.data();
    int left = (int)data.size();
    auto drain = [&] {
        while (true) {
            AVFrame *f = av_frame_alloc();
            if (avcodec_receive_frame(avctx, f) < 0) {
                av_frame_free(&f);
                return;
            }
            frames.push_back(f);
        }
    };
    while (left > 0) {
        int used = av_parser_parse2(parser, avctx, &pkt->data, &pkt->size, p, left, AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        p += used;
        left -= used;
        if (pkt->size && avcodec_send_packet(avctx, pkt) >= 0)
            drain();
    }
    av_parser_parse2(parser, avctx, &pkt->data, &pkt->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (pkt->size)
        avcodec_send_packet(avctx, pkt);
    avcodec_send_packet(avctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&avctx);
    return frames;
}

std::vector<AVFrame *> hdr10_frames(const qov_test::TempDir &dir)
{
    std::string out = dir.path + "/hdr10.hevc";
    qov_test::ProcessResult r = qrb_test::ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=s=128x72:r=10", "-frames:v", "3",
         "-pix_fmt", "yuv420p10le", "-c:v", "libx265", "-x265-params",
         "log-level=error:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
         "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):"
         "max-cll=1000,400",
         "-f", "hevc", out});
    if (r.status != 0)
        return {};
    std::ifstream in(out, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return decode_hevc(ss.str());
}

void free_frames(std::vector<AVFrame *> &frames)
{
    for (AVFrame *&f : frames)
        av_frame_free(&f);
}

TEST(ImageFrames, Hdr10RoundTripKeepsSideData)
{
    qov_test::TempDir dir("qov-image");
    std::vector<AVFrame *> frames = hdr10_frames(dir);
    ASSERT_EQ(frames.size(), 3u);
    for (AVFrame *f : frames) {
        ASSERT_NE(av_frame_get_side_data(f, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA), nullptr);
        // Side data the image does not interpret must travel too.
        AVFrameSideData *extra = av_frame_new_side_data(f, AV_FRAME_DATA_S12M_TIMECODE, 16);
        memset(extra->data, 0xab, 16);
        AVFrameSideData *dm = av_frame_new_side_data(f, AV_FRAME_DATA_DISPLAYMATRIX, 36);
        av_display_rotation_set((int32_t *)dm->data, 90);
        double rot_in = av_display_rotation_get((int32_t *)dm->data);

        qv_image *img = qv_image_from_av_frame(f);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->imgfmt, pixfmt2imgfmt(AV_PIX_FMT_YUV420P10LE));
        EXPECT_EQ(img->w, 128);
        EXPECT_EQ(img->params.repr.sys, QV_CSP_BT_2020_NC);
        EXPECT_EQ(img->params.color.primaries, QV_CSP_PRIM_BT_2020);
        EXPECT_EQ(img->params.color.transfer, QV_CSP_TRC_PQ);
        EXPECT_EQ(img->params.rotate, ((int)-rot_in + 360) % 360);
        const qv_hdr_metadata &hdr = img->params.color.hdr;
        EXPECT_FLOAT_EQ(hdr.max_luma, 1000);
        EXPECT_NEAR(hdr.min_luma, 0.005, 1e-6);
        EXPECT_FLOAT_EQ(hdr.max_cll, 1000);
        EXPECT_FLOAT_EQ(hdr.max_fall, 400);
        EXPECT_NEAR(hdr.prim.red.x, 0.68, 1e-6);
        EXPECT_NEAR(hdr.prim.white.y, 0.329, 1e-6);
        EXPECT_EQ(img->num_ff_side_data, f->nb_side_data);
        img->params.stereo3d = 3;
        img->params.light = QV_CSP_LIGHT_SCENE_1_2;
        img->params.repr.alpha = QV_ALPHA_PREMUL;

        AVFrame *back = qv_image_to_av_frame(img);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->color_primaries, AVCOL_PRI_BT2020);
        EXPECT_EQ(back->color_trc, AVCOL_TRC_SMPTE2084);
        EXPECT_EQ(back->colorspace, AVCOL_SPC_BT2020_NCL);
        EXPECT_EQ(back->color_range, f->color_range);
        for (int n = 0; n < f->nb_side_data; n++)
            EXPECT_NE(av_frame_get_side_data(back, f->side_data[n]->type), nullptr) << f->side_data[n]->type;
        AVFrameSideData *bx = av_frame_get_side_data(back, AV_FRAME_DATA_S12M_TIMECODE);
        ASSERT_NE(bx, nullptr);
        EXPECT_EQ(memcmp(bx->data, extra->data, 16), 0);
        auto *m = (AVMasteringDisplayMetadata *)av_frame_get_side_data(
                      back, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)->data;
        EXPECT_NEAR(av_q2d(m->max_luminance), 1000, 1e-3);
        EXPECT_NEAR(av_q2d(m->display_primaries[1][1]), 0.69, 1e-5);
        auto *cll = (AVContentLightMetadata *)av_frame_get_side_data(back, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)->data;
        EXPECT_EQ(cll->MaxCLL, 1000u);
        EXPECT_EQ(cll->MaxFALL, 400u);
        // The display matrix keeps its turn.
        double rot = av_display_rotation_get((int32_t *)av_frame_get_side_data(back, AV_FRAME_DATA_DISPLAYMATRIX)->data);
        EXPECT_NEAR(rot, rot_in, 1e-6);
        EXPECT_EQ(memcmp(back->data[0], f->data[0], 128 * 2), 0);

        qv_image *again = qv_image_from_av_frame(back);
        EXPECT_EQ(again->params.rotate, img->params.rotate);
        EXPECT_EQ(again->params.stereo3d, 3);
        EXPECT_EQ(again->params.light, QV_CSP_LIGHT_SCENE_1_2);
        EXPECT_EQ(again->params.repr.alpha, QV_ALPHA_PREMUL);
        EXPECT_TRUE(qv_color_space_equal(&again->params.color, &img->params.color));
        ta_free(again);
        av_frame_free(&back);
        ta_free(img);
    }
    free_frames(frames);
}

TEST(ImageFrames, FormatsWithoutLibavCounterpartAndAttributeCopies)
{
    qv_image *f32 = qv_image_alloc(IMGFMT_420PF, 16, 16);
    ASSERT_NE(f32, nullptr);
    EXPECT_EQ(qv_image_to_av_frame(f32), nullptr);
    ta_free(f32);

    qv_image *yuv = qv_image_alloc(IMGFMT_420P, 64, 64);
    qv_image *bgra = qv_image_alloc(IMGFMT_BGRA, 64, 64);
    yuv->params.repr.sys = QV_CSP_BT_709;
    yuv->params.rotate = 90;
    yuv->pts = 1.5;
    qv_image_copy_attributes(bgra, yuv);
    EXPECT_EQ(bgra->params.repr.sys, QV_CSP_RGB);
    EXPECT_EQ(bgra->params.rotate, 90);
    EXPECT_EQ(bgra->pts, 1.5);
    bgra->params.repr.sys = QV_CSP_RGB;
    qv_image_copy_attributes(yuv, bgra);
    EXPECT_EQ(yuv->params.repr.sys, QV_CSP_BT_601);
    ta_free(yuv);
    ta_free(bgra);
}

}  // namespace
