// The disc wrapper: a second demuxer (libavformat) over the same byte
// stream, whose streams are re-exported, with timestamps rebased onto the
// stream's time and discontinuities of 5 seconds or more joined. Times,
// chapters, titles, languages and seeks come from the byte stream's disc
// requests; when no handler answers one, its fallback applies.
#include <math.h>
#include <stdint.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "misc/qv_assert.h"
#include "video/image_params.h"
#include "stream/stream.h"
#include "ta/ta.h"

extern const struct demuxer_desc demuxer_desc_disc;

// Requests of disc-like byte streams (after the stream's own commands) and
// their arguments.
enum disc_request {
    DISC_GET_TIME_LENGTH = 3,      // double * (seconds)
    DISC_GET_DVD_INFO = 4,         // palette and subtitle streams (unused here)
    DISC_GET_DISC_NAME = 5,        // char ** (a new string the caller frees with ta_free)
    DISC_GET_NUM_CHAPTERS = 6,     // unsigned int *
    DISC_GET_CURRENT_TIME = 7,     // double *
    DISC_GET_CHAPTER_TIME = 8,     // double * (in: chapter index, out: seconds)
    DISC_SEEK_TO_TIME = 9,         // struct disc_seek_request *
    DISC_GET_ASPECT_RATIO = 10,    // double *
    DISC_GET_NUM_TITLES = 14,      // unsigned int *
    DISC_GET_TITLE_LENGTH = 15,    // double * (in: title index, out: seconds)
    DISC_GET_TITLE_PLAYLIST = 16,  // double * (in: title index, out: playlist number)
    DISC_GET_LANG = 17,            // struct disc_lang_request *
    DISC_GET_CURRENT_TITLE = 18,   // unsigned int *
};

struct disc_seek_request {
    double pts;
    int flags;
};

struct disc_lang_request {
    enum stream_type type;
    int id;
    char name[50];
};

#define DISC_OK 1

// Timestamp jumps at least this long are joined.
#define DISCONTINUITY_SECS 5.0

struct disc_state {
    struct demuxer *inner_demuxer;
    struct sh_stream **exported_streams; // by inner stream index; null entries are unmapped
    int num_exported;
    double stream_time;
    double reset_dts;
    double previous_dts;
    bool reset_pending;
};

static int disc_request(struct demuxer *demuxer, int request, void *arg)
{
    return stream_control(demuxer->stream, request, arg);
}

static void reset_pts(struct demuxer *demuxer, disc_state *p)
{
    double base = 0;
    stream_peek(demuxer->stream, 1);
    if (disc_request(demuxer, DISC_GET_CURRENT_TIME, &base) != DISC_OK)
        base = 0;
    QV_VERBOSE(demuxer->log, "reset to time: %f\n", base);
    p->stream_time = base;
    p->reset_dts = p->previous_dts = QV_NOPTS_VALUE;
    p->reset_pending = false;
}

static void free_codec_copy(void *ptr)
{
    qv_codec_params *c = (qv_codec_params *)ptr;
    avcodec_parameters_free(&c->lav_codecpar);
}

// An own copy of the inner stream's codec parameters: the inner demuxer
// frees its copies when it closes.
static qv_codec_params *copy_codec(void *ta_parent, const qv_codec_params *src)
{
    qv_codec_params *c = (qv_codec_params *)ta_xmemdup(ta_parent, src, sizeof(*src));
    if (src->extradata)
        c->extradata = (unsigned char *)ta_xmemdup(c, src->extradata, src->extradata_size);
    if (src->lav_codecpar) {
        c->lav_codecpar = avcodec_parameters_alloc();
        qv_assert(c->lav_codecpar);
        avcodec_parameters_copy(c->lav_codecpar, src->lav_codecpar);
    }
    if (src->first_packet) {
        c->first_packet = demux_copy_packet(nullptr, src->first_packet);
        if (c->first_packet)
            ta_set_parent(c->first_packet, c);
    }
    ta_set_destructor(c, free_codec_copy);
    return c;
}

static sh_stream *export_stream(struct demuxer *demuxer, sh_stream *src)
{
    sh_stream *sh = demux_alloc_sh_stream(src->type);
    ta_free(sh->codec);
    sh->codec = copy_codec(sh, src->codec);
    sh->demuxer_id = src->demuxer_id;
    double ar = 0;
    if (sh->type == SH_VIDEO && disc_request(demuxer, DISC_GET_ASPECT_RATIO, &ar) == DISC_OK && ar > 0.1) {
        int w = sh->codec->disp_w, h = sh->codec->disp_h;
        if (w > 0 && h > 0) {
            if (ar > (double)w / h)
                sh->codec->disp_w = (int)lrint(h * ar);
            else
                sh->codec->disp_h = (int)lrint(w / ar);
            // The decoder takes the container's aspect as a pixel aspect.
            qv_image_params p = {};
            p.w = w;
            p.h = h;
            qv_image_params_set_dsize(&p, sh->codec->disp_w, sh->codec->disp_h);
            sh->codec->par_w = p.p_w;
            sh->codec->par_h = p.p_h;
        }
    }
    disc_lang_request lang = {.type = src->type, .id = src->demuxer_id, .name = {0}};
    if (disc_request(demuxer, DISC_GET_LANG, &lang) == DISC_OK && lang.name[0])
        sh->lang = ta_xstrndup(sh, lang.name, sizeof(lang.name));
    demux_add_sh_stream(demuxer, sh);
    return sh;
}

// Exports inner streams not yet mapped and applies the exported streams'
// selection to the inner ones.
static void add_streams(struct demuxer *demuxer)
{
    disc_state *p = (disc_state *)demuxer->priv;
    struct demuxer *inner = p->inner_demuxer;
    int count = demux_get_num_stream(inner);
    for (int n = p->num_exported; n < count; n++) {
        sh_stream *sh = export_stream(demuxer, demux_get_stream(inner, n));
        QV_TARRAY_APPEND(p, p->exported_streams, p->num_exported, sh);
    }
    for (int n = 0; n < p->num_exported; n++) {
        bool selected = demux_stream_is_selected(p->exported_streams[n]);
        demuxer_select_track(inner, demux_get_stream(inner, n), QV_NOPTS_VALUE, selected);
    }
}

static void reselect_streams(struct demuxer *demuxer)
{
    add_streams(demuxer);
}

static void add_chapters_and_titles(struct demuxer *demuxer)
{
    unsigned int num = 0;
    if (disc_request(demuxer, DISC_GET_NUM_CHAPTERS, &num) == DISC_OK) {
        for (unsigned int n = 0; n < num; n++) {
            double t = n;
            if (disc_request(demuxer, DISC_GET_CHAPTER_TIME, &t) != DISC_OK)
                break;
            demuxer_add_chapter(demuxer, "", (uint64_t)-1, t);
        }
    }
    unsigned int titles = 0;
    if (disc_request(demuxer, DISC_GET_NUM_TITLES, &titles) == DISC_OK) {
        for (unsigned int n = 0; n < titles; n++) {
            double len = n, playlist = n;
            if (disc_request(demuxer, DISC_GET_TITLE_LENGTH, &len) != DISC_OK)
                len = 0;
            char *length = qv_format_time(len, true);
            char *title = disc_request(demuxer, DISC_GET_TITLE_PLAYLIST, &playlist) == DISC_OK
                              ? ta_xasprintf(nullptr, "title: %u (%s) (%05.0f.mpls)", n + 1, length, playlist)
                              : ta_xasprintf(nullptr, "title: %u (%s)", n + 1, length);
            edition_entry e = {.demuxer_id = n, .is_default = false, .metadata = ta_xnew(demuxer, qv_tags)};
            qv_tags_set_str(e.metadata, "TITLE", title);
            QV_TARRAY_APPEND(demuxer, demuxer->editions, demuxer->num_editions, e);
            ta_free(title);
            ta_free(length);
        }
    }
    double len = 0;
    if (disc_request(demuxer, DISC_GET_TIME_LENGTH, &len) == DISC_OK)
        demuxer->duration = len;
    unsigned int current = 0;
    if (disc_request(demuxer, DISC_GET_CURRENT_TITLE, &current) == DISC_OK)
        demuxer->edition = (int)current;
}

static void d_close(struct demuxer *demuxer)
{
    disc_state *p = (disc_state *)demuxer->priv;
    if (p)
        demux_free(p->inner_demuxer);
}

static int d_open(struct demuxer *demuxer, enum demux_check check)
{
    disc_state *p = ta_xnew(demuxer, disc_state);
    demuxer->priv = p;
    if (check != DEMUX_LEVEL_FORCE)
        return -1;
    char *name = nullptr;
    if (disc_request(demuxer, DISC_GET_DISC_NAME, &name) == DISC_OK && name) {
        qv_tags_set_str(demuxer->metadata, "TITLE", name);
        ta_free(name);
    }
    reset_pts(demuxer, p);
    demux_open_params params = {};
    params.depth = demuxer->depth + 1;
    params.force_format = (char *)"+lavf";
    params.stream_flags = demuxer->stream_origin;
    params.external_stream = demuxer->stream;
    p->inner_demuxer = demux_open_url("-", &params, demuxer->cancel, demuxer->global);
    if (!p->inner_demuxer)
        return -1;
    demuxer->seekable = true;
    add_streams(demuxer);
    add_chapters_and_titles(demuxer);
    return 0;
}

// Joins a jump of the decode timestamps, then shifts the packet onto the
// stream's time.
static void rebase_packet(struct demuxer *demuxer, disc_state *p, sh_stream *sh, demux_packet *pkt)
{
    if (sh->type != SH_SUB && pkt->dts != QV_NOPTS_VALUE) {
        if (p->reset_dts == QV_NOPTS_VALUE)
            p->reset_dts = pkt->dts;
        if (p->previous_dts == QV_NOPTS_VALUE)
            p->previous_dts = pkt->dts;
        if (fabs(p->previous_dts - pkt->dts) >= DISCONTINUITY_SECS) {
            QV_WARN(demuxer->log, "PTS discontinuity: %f->%f\n", p->previous_dts, pkt->dts);
            p->stream_time += p->previous_dts - p->reset_dts;
            p->reset_dts = pkt->dts - (pkt->duration > 0 ? pkt->duration : 0);
        }
        p->previous_dts = pkt->dts;
    } else if (sh->type == SH_SUB && p->reset_dts == QV_NOPTS_VALUE) {
        QV_WARN(demuxer->log, "subtitle packet along PTS reset\n");
    }
    QV_TRACE(demuxer->log, "ipts: %d %f %f\n", sh->type, pkt->pts, pkt->dts);
    if (p->reset_dts != QV_NOPTS_VALUE) {
        double delta = p->stream_time - p->reset_dts;
        if (pkt->pts != QV_NOPTS_VALUE)
            pkt->pts += delta;
        if (pkt->dts != QV_NOPTS_VALUE)
            pkt->dts += delta;
    }
    QV_TRACE(demuxer->log, "opts: %d %f %f\n", sh->type, pkt->pts, pkt->dts);
}

static bool d_read_packet(struct demuxer *demuxer, struct demux_packet **out)
{
    disc_state *p = (disc_state *)demuxer->priv;
    demux_packet *pkt = demux_read_any_packet(p->inner_demuxer);
    if (!pkt)
        return false;
    demux_update(p->inner_demuxer, QV_NOPTS_VALUE);
    if (p->reset_pending)
        reset_pts(demuxer, p);
    add_streams(demuxer);
    sh_stream *sh = pkt->stream >= 0 && pkt->stream < p->num_exported ? p->exported_streams[pkt->stream] : nullptr;
    if (!sh || !demux_stream_is_selected(sh)) {
        free_demux_packet(pkt);
        return true;
    }
    pkt->stream = sh->index;
    rebase_packet(demuxer, p, sh, pkt);
    *out = pkt;
    return true;
}

static void d_seek(struct demuxer *demuxer, double seek_pts, int flags)
{
    disc_state *p = (disc_state *)demuxer->priv;
    if (flags & DEMUX_SEEK_FRACTION) {
        double len = 0;
        if (disc_request(demuxer, DISC_GET_TIME_LENGTH, &len) != DISC_OK)
            len = 0;
        seek_pts *= len;
    }
    QV_VERBOSE(demuxer->log, "seek to: %f\n", seek_pts);
    disc_seek_request req = {.pts = seek_pts, .flags = flags};
    disc_request(demuxer, DISC_SEEK_TO_TIME, &req);
    struct demuxer *inner = p->inner_demuxer;
    if (inner->desc->drop_buffers)
        inner->desc->drop_buffers(inner);
    p->reset_pending = true;
}

const struct demuxer_desc demuxer_desc_disc = {
    .name = "disc",
    .desc = "CD/DVD/BD wrapper",
    .open = d_open,
    .read_packet = d_read_packet,
    .close = d_close,
    .seek = d_seek,
    .switched_tracks = reselect_streams,
};
