// The bridge from av_log into the engine's logs (routing by class, levels,
// split lines, ownership) and the decoder lists built from libavcodec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/av_log.h"
#include "common/codecs.h"
#include "test/support/log_capture.h"

using qov_test::LogCapture;
using qov_test::LogEntry;

namespace {

struct Bridge {
    LogCapture cap{QV_MSGL_TRACE};
    Bridge() { init_libav(&cap.global); }
    ~Bridge() { uninit_libav(&cap.global); }
};

void log_to(void *obj, int level, const char *text)
{
    av_log(obj, level, "%s", text);
}

} // namespace

TEST(AvLogBridge, RoutesByClassAndMapsLevels)
{
    Bridge b;
    b.cap.entries();
    AVCodecContext *vdec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    AVCodecContext *adec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_AAC));
    AVCodecContext *venc = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG4));
    AVFormatContext *in = avformat_alloc_context();
    in->iformat = av_find_input_format("wav");
    AVFormatContext *out = avformat_alloc_context();
    struct Case {
        void *obj;
        int level;
        const char *text;
        const char *log;
        int want_level;
        const char *want_text;
    } cases[] = {
        {nullptr, AV_LOG_ERROR, "no object\n", "ffmpeg", QV_MSGL_ERR, "no object\n"},
        {vdec, AV_LOG_WARNING, "video\n", "ffmpeg/video", QV_MSGL_WARN, "h264: video\n"},
        {adec, AV_LOG_WARNING, "audio\n", "ffmpeg/audio", QV_MSGL_WARN, "aac: audio\n"},
        {venc, AV_LOG_WARNING, "encoder\n", "ffmpeg", QV_MSGL_WARN, "mpeg4: encoder\n"},
        {in, AV_LOG_ERROR, "input\n", "ffmpeg/demuxer", QV_MSGL_ERR, "wav: input\n"},
        {out, AV_LOG_ERROR, "output\n", "ffmpeg", QV_MSGL_ERR, "NULL: output\n"},
        {nullptr, AV_LOG_PANIC, "panic\n", "ffmpeg", QV_MSGL_FATAL, "panic\n"},
        {nullptr, AV_LOG_FATAL, "fatal\n", "ffmpeg", QV_MSGL_FATAL, "fatal\n"},
        {nullptr, AV_LOG_INFO, "info\n", "ffmpeg", QV_MSGL_V, "info\n"},
        {nullptr, AV_LOG_VERBOSE, "verbose\n", "ffmpeg", QV_MSGL_DEBUG, "verbose\n"},
        {nullptr, AV_LOG_DEBUG, "debug\n", "ffmpeg", QV_MSGL_TRACE, "debug\n"},
    };
    for (const Case &c : cases) {
        log_to(c.obj, c.level, c.text);
        std::vector<LogEntry> got = b.cap.entries();
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0].prefix, c.log) << c.text;
        EXPECT_EQ(got[0].level, c.want_level) << c.text;
        EXPECT_EQ(got[0].text, c.want_text) << c.text;
    }
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    avcodec_free_context(&venc);
    in->iformat = nullptr;
    avformat_free_context(in);
    avformat_free_context(out);
}

TEST(AvLogBridge, SplitMessageGetsThePrefixOnce)
{
    Bridge b;
    AVCodecContext *vdec = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    b.cap.entries();
    log_to(vdec, AV_LOG_WARNING, "first part, ");
    log_to(vdec, AV_LOG_WARNING, "second part\n");
    log_to(vdec, AV_LOG_WARNING, "next line\n");
    std::vector<LogEntry> got = b.cap.entries();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "h264: first part, second part\n");
    EXPECT_EQ(got[1].text, "h264: next line\n");
    avcodec_free_context(&vdec);
}

TEST(AvLogBridge, FirstInstanceOwnsTheBridge)
{
    LogCapture other(QV_MSGL_TRACE);
    {
        Bridge b;
        init_libav(&other.global); // a second instance: logs still go to the owner
        b.cap.entries();
        log_to(nullptr, AV_LOG_ERROR, "to the owner\n");
        EXPECT_EQ(b.cap.entries().size(), 1u);
        uninit_libav(&other.global); // not the owner: nothing changes
        log_to(nullptr, AV_LOG_ERROR, "still the owner\n");
        EXPECT_EQ(b.cap.entries().size(), 1u);
        EXPECT_TRUE(other.entries().empty());
    }
    // The owner is gone: the next instance takes the bridge over.
    init_libav(&other.global);
    other.entries();
    log_to(nullptr, AV_LOG_ERROR, "new owner\n");
    std::vector<LogEntry> got = other.entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "new owner\n");
    uninit_libav(&other.global);
}

TEST(DecoderLists, SelectionFollowsThePreference)
{
    qv_decoder_list *all = ta_xnew(nullptr, qv_decoder_list);
    qv_add_lavc_decoders(all, AVMEDIA_TYPE_VIDEO);
    bool has_h264 = false, has_audio = false;
    for (int n = 0; n < all->num_entries; n++) {
        has_h264 |= !strcmp(all->entries[n].decoder, "h264") && !strcmp(all->entries[n].codec, "h264");
        has_audio |= !strcmp(all->entries[n].decoder, "aac");
    }
    EXPECT_TRUE(has_h264);
    EXPECT_FALSE(has_audio);
    // Two decoders of one codec, and one of another.
    qv_decoder_list *list = ta_xnew(nullptr, qv_decoder_list);
    qv_add_decoder(list, "vp9", "vp9", "Google VP9");
    qv_add_decoder(list, "h264", "h264", "H.264");
    qv_add_decoder(list, "vp9", "libvpx-vp9", "libvpx VP9");
    struct Case {
        const char *codec, *pref;
        std::vector<std::string> want;
        bool warned;
    } cases[] = {
        {"vp9", "", {"vp9", "libvpx-vp9"}, false},
        {"vp9", "libvpx-vp9", {"libvpx-vp9", "vp9", "libvpx-vp9"}, false},
        {"vp9", "libvpx-vp9,-", {"libvpx-vp9"}, true},
        {"vp9", "h264,nothing", {"vp9", "libvpx-vp9"}, false},
        {"h264", "vp9", {"h264"}, false},
        {nullptr, "", {}, false},
    };
    for (const Case &c : cases) {
        LogCapture cap(QV_MSGL_TRACE);
        qv_decoder_list *sel = qv_select_decoders(cap.log, list, c.codec, c.pref);
        std::vector<std::string> got;
        for (int n = 0; n < sel->num_entries; n++)
            got.push_back(sel->entries[n].decoder);
        EXPECT_EQ(got, c.want) << c.pref;
        bool warned = false;
        for (const LogEntry &e : cap.entries())
            warned |= e.text == "Excluding codecs is deprecated.\n";
        EXPECT_EQ(warned, c.warned) << c.pref;
        ta_free(sel);
    }
    LogCapture cap(QV_MSGL_TRACE);
    qv_decoder_list *empty = ta_xnew(nullptr, qv_decoder_list);
    qv_append_decoders(empty, list);
    EXPECT_EQ(empty->num_entries, 3);
    qv_print_decoders(cap.log, QV_MSGL_INFO, "Video decoders:", empty);
    qv_decoder_list *none = ta_xnew(nullptr, qv_decoder_list);
    qv_print_decoders(cap.log, QV_MSGL_INFO, "None:", none);
    std::string text;
    for (const LogEntry &e : cap.entries())
        text += e.text;
    EXPECT_EQ(text, "Video decoders:\n    vp9 - Google VP9\n    h264 - H.264\n    libvpx-vp9 (vp9) - libvpx VP9\n"
                    "None:\n    (no decoders)\n");
    ta_free(none);
    ta_free(empty);
    ta_free(list);
    ta_free(all);
}
