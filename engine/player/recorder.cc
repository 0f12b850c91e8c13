// The stream recorder: demuxed packets remuxed, without decoding, into a new
// file by libavformat. After a discontinuity (a seek) the recorder waits
// until every stream has packets again and continues with timestamps
// shifted so that the new segment follows what was written before.
#include "player/recorder.h"

#include <string.h>

#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "common/av_common.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "demux/packet_pool.h"
#include "ta/ta.h"

#ifndef QOV_VERSION_TEXT
#define QOV_VERSION_TEXT "qov v0.1.0"
#endif

// Packets a sink holds while it waits for the others.
static const size_t QUEUE_MAX = 256;
// Video packets a sink needs before muxing (re)starts: the real decoding
// delay of a stream is not known.
static const int VIDEO_REQUIRED = 16;
// Reordering depth assumed when decoding times are made up for video
// packets that come without one (Matroska stores none).
static const int DTS_DELAY = 16;

struct qv_recorder_sink {
    struct qv_recorder *owner;
    struct sh_stream *sh;
    AVStream *av_stream;
    AVPacket *avpkt;
    double max_out_pts; // end of the latest packet written, in output time
    bool discont;       // skip packets up to the next keyframe
    bool proper_eof;
    std::vector<demux_packet *> packets;
    // The latest presentation times, ascending, from which missing decoding
    // times are derived; reset at each discontinuity.
    double pts_window[DTS_DELAY + 1];
};

struct qv_recorder {
    struct qov_global *global;
    struct qv_log *log;
    struct demux_packet_pool *packet_pool;
    std::vector<qv_recorder_sink *> streams;
    bool opened;
    bool muxing;
    bool muxing_from_start;
    bool dts_warning;
    double base_ts;
    double rebase_ts;
    AVFormatContext *mux;
};

static void free_sink(qv_recorder_sink *s)
{
    for (demux_packet *pkt : s->packets)
        free_demux_packet(pkt);
    s->packets.clear();
    qv_free_av_packet(&s->avpkt);
    delete s;
}

static void free_recorder(qv_recorder *r)
{
    for (qv_recorder_sink *s : r->streams)
        free_sink(s);
    r->streams.clear();
    if (r->mux) {
        if (r->mux->pb && avio_closep(&r->mux->pb) < 0)
            QV_ERR(r->log, "Closing file failed\n");
        avformat_free_context(r->mux);
    }
    ta_free(r->log);
    delete r;
}

static void reset_pts_window(qv_recorder_sink *s)
{
    for (double &t : s->pts_window)
        t = QV_NOPTS_VALUE;
}

static bool add_stream(qv_recorder *r, sh_stream *sh)
{
    if (qv_to_av_stream_type(sh->type) == AVMEDIA_TYPE_UNKNOWN)
        return false;
    qv_recorder_sink *s = new qv_recorder_sink();
    s->owner = r;
    s->sh = sh;
    s->max_out_pts = QV_NOPTS_VALUE;
    reset_pts_window(s);
    r->streams.push_back(s);
    s->av_stream = avformat_new_stream(r->mux, nullptr);
    s->avpkt = av_packet_alloc();
    AVCodecParameters *par = qv_codec_params_to_av(sh->codec);
    if (!s->av_stream || !s->avpkt || !par) {
        avcodec_parameters_free(&par);
        return false;
    }
    // A tag the output format knows for another codec would mislabel the stream.
    const AVOutputFormat *ofmt = r->mux->oformat;
    if (par->codec_tag && ofmt->codec_tag && av_codec_get_id(ofmt->codec_tag, par->codec_tag) != par->codec_id)
        par->codec_tag = 0;
    if (!sh->codec->lav_codecpar)
        par->video_delay = 16;
    bool ok = par->codec_id != AV_CODEC_ID_NONE && avcodec_parameters_copy(s->av_stream->codecpar, par) >= 0;
    avcodec_parameters_free(&par);
    s->av_stream->time_base = qv_get_codec_timebase(sh->codec);
    return ok;
}

static bool add_attachment(qv_recorder *r, demux_attachment *att)
{
    AVStream *st = avformat_new_stream(r->mux, nullptr);
    if (!st)
        return false;
    AVCodecParameters *par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    par->extradata = (uint8_t *)av_mallocz(att->data_size + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!par->extradata)
        return false;
    par->extradata_size = (int)att->data_size;
    if (att->data_size)
        memcpy(par->extradata, att->data, att->data_size);
    av_dict_set(&st->metadata, "filename", att->name, 0);
    av_dict_set(&st->metadata, "mimetype", att->type, 0);
    return true;
}

static qv_recorder *fail(qv_recorder *r, const char *msg)
{
    QV_ERR(r->log, "%s", msg);
    free_recorder(r);
    return nullptr;
}

struct qv_recorder *qv_recorder_create(struct qov_global *global, const char *target_file,
                                       struct sh_stream **streams, int num_streams,
                                       struct demux_attachment **attachments, int num_attachments)
{
    qv_recorder *r = new qv_recorder();
    r->global = global;
    r->log = qv_log_new(nullptr, global->log, "recorder");
    r->packet_pool = demux_packet_pool_get(global);
    r->base_ts = QV_NOPTS_VALUE;
    if (!num_streams)
        return fail(r, "No streams.\n");

    const AVOutputFormat *oformat = av_guess_format(nullptr, target_file, nullptr);
    if (!oformat)
        return fail(r, "Output format not found.\n");
    r->mux = avformat_alloc_context();
    if (!r->mux)
        return fail(r, "Output format not found.\n");
    r->mux->oformat = oformat;
    if (avio_open2(&r->mux->pb, target_file, AVIO_FLAG_WRITE, nullptr, nullptr) < 0)
        return fail(r, "Failed opening output file.\n");

    for (int n = 0; n < num_streams; n++) {
        if (!add_stream(r, streams[n]))
            return fail(r, "Can't mux one of the input streams.\n");
    }
    if (!strcmp(oformat->name, "matroska")) {
        for (int n = 0; n < num_attachments; n++) {
            if (!add_attachment(r, attachments[n]))
                return fail(r, "Can't mux one of the attachments.\n");
        }
    }

    char version[200];
    snprintf(version, sizeof(version),
             "%s experimental stream recording feature (can generate broken files - please report bugs)",
             QOV_VERSION_TEXT);
    av_dict_set(&r->mux->metadata, "encoding_tool", version, 0);

    if (avformat_write_header(r->mux, nullptr) < 0)
        return fail(r, "Writing header failed.\n");
    r->opened = true;
    r->muxing_from_start = true;
    r->base_ts = QV_NOPTS_VALUE;
    r->rebase_ts = 0;
    QV_WARN(r->log, "This is an experimental feature. Output files might be broken or not play correctly with "
                    "various players (including qov itself).\n");
    return r;
}

static double add_ts(double ts, double offset)
{
    return ts == QV_NOPTS_VALUE ? ts : ts + offset;
}

// The end of a packet's presentation: its PTS plus its duration when known.
static double packet_end(const demux_packet *pkt)
{
    if (pkt->pts == QV_NOPTS_VALUE)
        return QV_NOPTS_VALUE;
    return pkt->duration > 0 ? pkt->pts + pkt->duration : pkt->pts;
}

// A decoding time for a reordered video packet that has none: the earliest
// presentation time among the last DTS_DELAY + 1 packets, which never
// decreases and never passes the packet's own time. Muxers refuse packets
// whose derived time would go backwards, which dropped every B-frame.
static void fill_missing_dts(qv_recorder_sink *s, demux_packet *pkt)
{
    if (pkt->dts != QV_NOPTS_VALUE || pkt->pts == QV_NOPTS_VALUE || s->sh->type != SH_VIDEO)
        return;
    double *w = s->pts_window;
    double step = pkt->duration > 0 ? pkt->duration : 0;
    w[0] = pkt->pts;
    for (int i = 1; i <= DTS_DELAY && w[i] == QV_NOPTS_VALUE; i++)
        w[i] = pkt->pts + (i - DTS_DELAY - 1) * step;
    for (int i = 0; i < DTS_DELAY && w[i] > w[i + 1]; i++)
        std::swap(w[i], w[i + 1]);
    pkt->dts = w[0];
}

static void mux_packets(qv_recorder_sink *s)
{
    qv_recorder *r = s->owner;
    if (!r->muxing)
        return;
    double shift = r->rebase_ts - r->base_ts;
    for (demux_packet *pkt : s->packets) {
        pkt->pts = add_ts(pkt->pts, shift);
        pkt->dts = add_ts(pkt->dts, shift);
        fill_missing_dts(s, pkt);
        double end = packet_end(pkt);
        if (end != QV_NOPTS_VALUE)
            s->max_out_pts = s->max_out_pts == QV_NOPTS_VALUE ? end : QV_MAX(s->max_out_pts, end);

        qv_set_av_packet(s->avpkt, pkt, &s->av_stream->time_base);
        s->avpkt->stream_index = s->av_stream->index;
        if (s->avpkt->duration < 0 && s->sh->type != SH_SUB)
            s->avpkt->duration = 0;
        AVPacket *clone = av_packet_clone(s->avpkt);
        if (!clone) {
            QV_ERR(r->log, "Failed to allocate packet.\n");
        } else {
            if (av_interleaved_write_frame(r->mux, clone) < 0)
                QV_ERR(r->log, "Failed writing packet.\n");
            av_packet_free(&clone);
        }
        free_demux_packet(pkt);
    }
    s->packets.clear();
}

// Resumes muxing once every stream has enough packets queued. Timestamps
// are kept in output time, so that each new segment starts where the
// output has got to, whatever the order of the segments in the source.
static void check_restart(qv_recorder *r)
{
    if (r->muxing)
        return;
    double rebase = 0;
    for (qv_recorder_sink *s : r->streams) {
        if (s->max_out_pts != QV_NOPTS_VALUE)
            rebase = QV_MAX(rebase, s->max_out_pts);
    }
    double min_ts = QV_NOPTS_VALUE;
    for (qv_recorder_sink *s : r->streams) {
        size_t required = s->sh->type == SH_VIDEO ? VIDEO_REQUIRED : 1;
        if (s->packets.size() < required) {
            if (s->proper_eof || s->sh->type == SH_SUB)
                continue;
            return;
        }
        for (size_t n = 0; n < required; n++) {
            double pts = s->packets[n]->pts;
            if (pts != QV_NOPTS_VALUE)
                min_ts = min_ts == QV_NOPTS_VALUE ? pts : QV_MIN(min_ts, pts);
        }
    }
    if (min_ts == QV_NOPTS_VALUE)
        return;
    r->base_ts = min_ts;
    r->rebase_ts = rebase;
    for (qv_recorder_sink *s : r->streams)
        s->max_out_pts = rebase;
    r->muxing = true;
    if (!r->muxing_from_start)
        QV_WARN(r->log, "Discontinuity at timestamp %f.\n", r->rebase_ts);
}

void qv_recorder_feed_packet(struct qv_recorder_sink *s, struct demux_packet *pkt)
{
    qv_recorder *r = s->owner;
    if (!pkt) {
        s->proper_eof = true;
        check_restart(r);
        mux_packets(s);
        return;
    }
    if (pkt->dts == QV_NOPTS_VALUE && !r->dts_warning) {
        QV_WARN(r->log, "Source stream misses DTS on at least some packets!\n"
                        "If the target file format requires DTS, the written file will be invalid.\n");
        r->dts_warning = true;
    }
    if (s->discont && !pkt->keyframe)
        return;
    s->discont = false;
    if (s->packets.size() >= QUEUE_MAX) {
        QV_ERR(r->log, "Stream %d has too many queued packets; dropping.\n", s->av_stream->index);
        return;
    }
    demux_packet *copy = demux_copy_packet(r->packet_pool, pkt);
    if (!copy)
        return;
    s->packets.push_back(copy);
    check_restart(r);
    mux_packets(s);
}

static void flush_all(qv_recorder *r)
{
    for (qv_recorder_sink *s : r->streams)
        mux_packets(s);
}

void qv_recorder_mark_discontinuity(struct qv_recorder *r)
{
    flush_all(r);
    for (qv_recorder_sink *s : r->streams) {
        s->discont = true;
        s->proper_eof = false;
        reset_pts_window(s);
        for (demux_packet *pkt : s->packets)
            free_demux_packet(pkt);
        s->packets.clear();
    }
    r->muxing = false;
    r->muxing_from_start = false;
}

struct qv_recorder_sink *qv_recorder_get_sink(struct qv_recorder *r, struct sh_stream *stream)
{
    for (qv_recorder_sink *s : r->streams) {
        if (s->sh == stream)
            return s;
    }
    return nullptr;
}

void qv_recorder_destroy(struct qv_recorder *r)
{
    if (!r)
        return;
    // What waits for the other streams is written now: they end here.
    for (qv_recorder_sink *s : r->streams)
        s->proper_eof = true;
    check_restart(r);
    flush_all(r);
    if (r->opened && av_write_trailer(r->mux) < 0)
        QV_ERR(r->log, "Writing trailer failed.\n");
    free_recorder(r);
}
