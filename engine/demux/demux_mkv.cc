// The Matroska demuxer: its option group, opening (EBML header, segment
// choice, top-level elements in file order and through SeekHeads) and the
// probes that run once the streams exist.
#include "demux/demux_mkv.h"

#include <inttypes.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "demux/demux_internal.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "options/tables/rows.h"
#include "stream/stream.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT mkv_options

OPT_CHOICES(preroll_choices, {"no", 0}, {"yes", 1}, {"index", 2});
OPT_CHOICES(probe_duration_choices, {"no", 0}, {"yes", 1}, {"full", 2});

static const struct m_option demux_mkv_rows[] = {
    {OPT("subtitle-preroll", choice, 0, subtitle_preroll), .priv = preroll_choices},
    {OPT("subtitle-preroll-secs", double, 0, subtitle_preroll_secs), OPT_RANGE(0, INFINITY)},
    {OPT("subtitle-preroll-secs-index", double, 0, subtitle_preroll_secs_index), OPT_RANGE(0, INFINITY)},
    {OPT("probe-video-duration", choice, 0, probe_duration), .priv = probe_duration_choices},
    {OPT("probe-start-time", bool, 0, probe_start_time)},
    {OPT("crop-compat", bool, 0, crop_compat)},
    {},
};

static const struct mkv_options demux_mkv_defaults = {
    .subtitle_preroll = 2,
    .subtitle_preroll_secs = 1.0,
    .subtitle_preroll_secs_index = 10.0,
    .probe_start_time = true,
    .crop_compat = true,
};

const struct m_sub_options demux_mkv_conf = {
    .opts = demux_mkv_rows,
    .size = sizeof(struct mkv_options),
    .defaults = &demux_mkv_defaults,
    .change_flags = UPDATE_DEMUXER,
};

static bool read_ebml_header(demuxer *demuxer)
{
    stream *s = demuxer->stream;
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (ebml_read_id(s) != EBML_ID_HEADER)
        return false;
    ebml_ebml ebml_master = {};
    ebml_parse_ctx parse_ctx = {.log = demuxer->log, .no_error_messages = true};
    if (ebml_read_element(s, &parse_ctx, &ebml_master, &ebml_ebml_desc) < 0)
        return false;
    bool ok = true;
    if (!ebml_master.doc_type) {
        QV_VERBOSE(demuxer->log, "File has EBML header but no doctype. Assuming \"matroska\".\n");
    } else if (strcmp(ebml_master.doc_type, "matroska") != 0 && strcmp(ebml_master.doc_type, "webm") != 0) {
        QV_TRACE(demuxer->log, "no head found\n");
        ok = false;
    }
    if (!ebml_master.doc_type || strcmp(ebml_master.doc_type, "webm") != 0)
        mkv_d->is_webm_init = false;
    if (ok)
        demuxer->filetype = ebml_master.doc_type && !strcmp(ebml_master.doc_type, "webm") ? "webm" : "matroska";
    if (ok && ebml_master.doc_type_read_version > 2) {
        QV_WARN(demuxer->log, "This looks like a Matroska file, but we don't support format version %" PRIu64 "\n",
                ebml_master.doc_type_read_version);
        ok = false;
    }
    if (ok && ((ebml_master.n_ebml_read_version && ebml_master.ebml_read_version != 1) ||
               (ebml_master.n_ebml_max_size_length && ebml_master.ebml_max_size_length > 8) ||
               (ebml_master.n_ebml_max_id_length && ebml_master.ebml_max_id_length != 4))) {
        QV_WARN(demuxer->log, "This looks like a Matroska file, but the header has bad parameters\n");
        ok = false;
    }
    ta_free(parse_ctx.talloc_ctx);
    return ok;
}

int read_header_element(demuxer *demuxer, uint32_t id, int64_t start_filepos)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    if (id == EBML_ID_INVALID)
        return 0;
    mkv_header_element *elem = get_header_element(mkv_d, id, start_filepos);
    if (elem) {
        if (elem->parsed) {
            ebml_read_skip(demuxer->log, -1, s);
            return 0;
        }
        elem->parsed = true;
    }
    switch (id) {
    case MATROSKA_ID_INFO: return demux_mkv_read_info(demuxer);
    case MATROSKA_ID_TRACKS: return demux_mkv_read_tracks(demuxer);
    case MATROSKA_ID_CUES: return demux_mkv_read_cues(demuxer);
    case MATROSKA_ID_TAGS: return demux_mkv_read_tags(demuxer);
    case MATROSKA_ID_SEEKHEAD: return demux_mkv_read_seekhead(demuxer);
    case MATROSKA_ID_CHAPTERS: return demux_mkv_read_chapters(demuxer);
    case MATROSKA_ID_ATTACHMENTS: return demux_mkv_read_attachments(demuxer);
    default:
        ebml_read_skip(demuxer->log, -1, s);
        return 0;
    }
}

static int read_deferred_element(demuxer *demuxer, mkv_header_element *elem)
{
    stream *s = demuxer->stream;
    if (elem->parsed)
        return 0;
    elem->parsed = true;
    QV_VERBOSE(demuxer->log, "Seeking to %" PRIu64 " to read header element 0x%x.\n", (uint64_t)elem->pos,
               (unsigned)elem->id);
    if (!stream_seek(s, elem->pos)) {
        QV_WARN(demuxer->log, "Failed to seek when reading header element.\n");
        return 0;
    }
    if (ebml_read_id(s) != elem->id) {
        QV_ERR(demuxer->log, "Expected element 0x%x not found\n", (unsigned)elem->id);
        return 0;
    }
    elem->parsed = false;
    return read_header_element(demuxer, elem->id, elem->pos);
}

int read_deferred_cues(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (mkv_d->index_complete || demuxer->opts->index_mode != 1)
        return 0;
    for (int n = 0; n < mkv_d->num_headers; n++) {
        mkv_header_element *elem = &mkv_d->headers[n];
        if (elem->id == MATROSKA_ID_CUES && !elem->parsed)
            return read_deferred_element(demuxer, elem);
    }
    return 0;
}

// Marks deferred elements that cannot be read; true when the one usable
// element left is Cues, whose reading is then left for later.
static bool check_deferred(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    int64_t size = stream_get_size(s);
    int usable = 0;
    bool only_cues = true;
    for (int n = 0; n < mkv_d->num_headers; n++) {
        mkv_header_element *elem = &mkv_d->headers[n];
        if (elem->parsed)
            continue;
        if (size < 0 || !s->seekable) {
            elem->parsed = true;
            QV_WARN(demuxer->log,
                    "Stream is not seekable or unknown size, not reading mkv metadata at end of file.\n");
            continue;
        }
        if (elem->pos >= size) {
            elem->parsed = true;
            if (!mkv_d->eof_warned && !(mkv_d->is_webm_init && elem->pos == size)) {
                QV_WARN(demuxer->log, "mkv metadata beyond end of file - incomplete file?\n");
                mkv_d->eof_warned = true;
            }
            continue;
        }
        usable++;
        only_cues &= elem->id == MATROSKA_ID_CUES;
    }
    return usable == 1 && only_cues;
}

static int read_deferred_headers(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (check_deferred(demuxer)) {
        QV_VERBOSE(demuxer->log, "Deferring reading cues.\n");
        return 0;
    }
    while (true) {
        mkv_header_element *lowest = nullptr;
        for (int n = 0; n < mkv_d->num_headers; n++) {
            mkv_header_element *elem = &mkv_d->headers[n];
            if (!elem->parsed && (!lowest || elem->pos < lowest->pos))
                lowest = elem;
        }
        if (!lowest)
            return 0;
        // The list may grow while the element is read: copy what is needed.
        int index = (int)(lowest - mkv_d->headers);
        if (read_deferred_element(demuxer, &mkv_d->headers[index]) < 0)
            return -1;
    }
}

// Finds the segment to play: 0, or -1 when there is none.
static int choose_segment(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    int left = (demuxer->params ? demuxer->params->matroska_wanted_segment : 0) + 1;
    while (true) {
        if (stream_peek(s, 1) < 1) {
            QV_VERBOSE(demuxer->log, "End of file, no further segments.\n");
            return -1;
        }
        if (ebml_read_id(s) != MATROSKA_ID_SEGMENT) {
            QV_VERBOSE(demuxer->log, "segment not found\n");
            return -1;
        }
        QV_DBG(demuxer->log, "+ a segment...\n");
        uint64_t len = ebml_read_length(s);
        int64_t pos = stream_tell(s);
        int64_t end = 0;
        if (len != EBML_UINT_INVALID)
            end = len < (uint64_t)(INT64_MAX - pos) ? pos + (int64_t)len : INT64_MAX;
        if (--left == 0) {
            mkv_d->segment_start = pos;
            mkv_d->segment_end = end;
            return 0;
        }
        QV_DBG(demuxer->log, "  (skipping)\n");
        if (end < 1) {
            QV_VERBOSE(demuxer->log, "End of file, no further segments.\n");
            return -1;
        }
        int64_t size = stream_get_size(s);
        if (size >= 0 && end >= size)
            return -1;
        if (!stream_seek(s, end)) {
            QV_WARN(demuxer->log, "Failed to seek in file\n");
            return -1;
        }
        if (!read_ebml_header(demuxer))
            return -1;
    }
}

// Reads the top-level elements up to the first cluster: 0 or -1.
static int read_headers(demuxer *demuxer, int64_t *resume)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    while (true) {
        int64_t p = stream_tell(s);
        uint32_t id = ebml_read_id(s);
        if (s->eof) {
            if (!mkv_d->is_webm_init)
                QV_WARN(demuxer->log, "Unexpected end of file (no clusters found)\n");
            *resume = p;
            return 0;
        }
        if (id == MATROSKA_ID_CLUSTER) {
            QV_DBG(demuxer->log, "|+ found cluster\n");
            mkv_d->cluster_start = p;
            *resume = p;
            return 0;
        }
        if (read_header_element(demuxer, id, p) < 0)
            return -1;
    }
}

// The earliest time of the audio and video tracks' first blocks among the
// first 100 (queued for reading), else the first cluster's time. Files
// interleave by decode time, so with B-frames the first block can be video
// after a stream that starts earlier.
static void probe_start_time(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (!mkv_d->opts.probe_start_time)
        return;
    read_next_block_into_queue(demuxer);
    int64_t first_cluster_tc = mkv_d->cluster_tc;
    int64_t start = INT64_MAX;
    std::vector<mkv_track_info *> seen;
    int wanted = 0;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        sh_stream *sh = mkv_d->tracks[n]->stream;
        wanted += sh && (sh->type == SH_VIDEO || sh->type == SH_AUDIO);
    }
    for (int i = 0; i < 100 && (int)seen.size() < wanted; i++) {
        if (i >= mkv_d->num_blocks && read_next_block_into_queue(demuxer) <= 0)
            break;
        mkv_block *b = &mkv_d->blocks[i];
        sh_stream *sh = b->track ? b->track->stream : nullptr;
        if (!sh || (sh->type != SH_VIDEO && sh->type != SH_AUDIO))
            continue;
        if (std::find(seen.begin(), seen.end(), b->track) != seen.end())
            continue;
        seen.push_back(b->track);
        start = QV_MIN(start, b->timecode);
    }
    demuxer->start_time = (start == INT64_MAX ? first_cluster_tc : start) / 1e9;
    if (demuxer->start_time != 0)
        QV_VERBOSE(demuxer->log, "Start PTS: %f\n", demuxer->start_time);
}

static void probe_last_timestamp(demuxer *demuxer, int64_t start_pos)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    if (!mkv_d->opts.probe_duration || !demuxer->seekable)
        return;
    mkv_track_info *video = nullptr;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        if (mkv_d->tracks[n]->type == 1) {
            video = mkv_d->tracks[n];
            break;
        }
    }
    if (!video)
        return;
    if (mkv_d->opts.probe_duration != 2) {
        read_deferred_cues(demuxer);
        if (mkv_d->index_complete) {
            uint64_t target = 0;
            bool found = false;
            for (size_t n = 0; n < mkv_d->num_indexes; n++) {
                if (mkv_d->indexes[n].tnum == (int)video->tnum) {
                    target = QV_MAX(target, mkv_d->indexes[n].filepos);
                    found = true;
                }
            }
            if (!found || !stream_seek(s, (int64_t)target))
                return;
        } else {
            int64_t size = stream_get_size(s);
            stream_seek(s, QV_MAX(size - 10 * 1024 * 1024, 0));
            if (ebml_resync_cluster(qv_null_log, s) < 0)
                stream_seek(s, start_pos);
        }
    } else {
        stream_seek(s, start_pos);
    }
    mkv_seek_reset(demuxer);
    mkv_d->cluster_end = 0;
    int64_t last_ts[SH_TYPE_COUNT] = {0};
    while (true) {
        int ret = read_next_block_into_queue(demuxer);
        if (ret < 0)
            break;
        if (ret == 0)
            continue;
        mkv_block *b = &mkv_d->blocks[mkv_d->num_blocks - 1];
        if (b->track && b->track->stream) {
            int t = b->track->stream->type;
            int64_t end = mkv_sat_add(b->timecode, (int64_t)QV_MIN(b->duration, (uint64_t)INT64_MAX));
            last_ts[t] = QV_MAX(last_ts[t], end);
        }
        mkv_seek_reset(demuxer);
    }
    int64_t end = last_ts[SH_VIDEO];
    if (!end)
        end = mkv_d->cluster_tc;
    if (end) {
        double d = end / 1e9 - demuxer->start_time;
        mkv_d->duration = demuxer->duration = d;
    }
    stream_seek(s, start_pos);
    mkv_d->cluster_start = mkv_d->cluster_end = 0;
}

// H.264 decoders see the first packet while opening: the first block of
// each such track among the first 100 queued, its first lace decoded.
static void probe_first_packet(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        mkv_track_info *track = mkv_d->tracks[n];
        sh_stream *sh = track->stream;
        if (!sh || sh->type != SH_VIDEO)
            continue;
        const char *codec = sh->codec->codec;
        if (codec && codec[0] && strcmp(codec, "h264"))
            continue;
        mkv_block *block = nullptr;
        for (int i = 0; i < 100; i++) {
            if (i >= mkv_d->num_blocks && read_next_block_into_queue(demuxer) <= 0)
                break;
            if (i < mkv_d->num_blocks && mkv_d->blocks[i].track == track) {
                block = &mkv_d->blocks[i];
                break;
            }
        }
        if (!block || !block->num_laces)
            continue;
        AVBufferRef *lace = block->laces[0];
        bstr dec = demux_mkv_decode(demuxer->log, track, bstr{lace->data, (size_t)lace->size}, 1,
                                    mkv_d->decode_limit);
        if (dec.len) {
            demux_packet *dp = new_demux_packet_from(nullptr, dec.start, dec.len);
            if (dp) {
                ta_set_parent(dp, mkv_d);
                sh->codec->first_packet = dp;
            }
        }
        ta_free_children(track->scratch);
    }
}

static void probe_if_image(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        mkv_track_info *track = mkv_d->tracks[n];
        sh_stream *sh = track->stream;
        if (!sh || sh->type != SH_VIDEO || sh->is_image)
            continue;
        int64_t timecode = -1;
        int changes = 0;
        for (int i = 0; i < 10000; i++) {
            if (i >= mkv_d->num_blocks && read_next_block_into_queue(demuxer) < 0)
                break;
            if (i >= mkv_d->num_blocks) {
                i--;
                continue;
            }
            mkv_block *b = &mkv_d->blocks[i];
            if (b->track == track && timecode != b->timecode) {
                ++changes;
                timecode = b->timecode;
                if (changes > 1)
                    break;
            }
        }
        if (changes == 1)
            sh->is_image = true;
    }
}

static int demux_mkv_open(demuxer *demuxer, enum demux_check check)
{
    (void)check;
    stream *s = demuxer->stream;
    mkv_demuxer_state *mkv_d = ta_xnew(demuxer, mkv_demuxer_state);
    demuxer->priv = mkv_d;
    mkv_d->tc_scale = 1000000;
    mkv_d->skip_to_timecode = INT64_MIN;
    mkv_d->is_webm_init = demuxer->params && demuxer->params->init_fragment_size > 0;
    int64_t budget = demuxer->opts ? demuxer->opts->max_bytes : 0;
    mkv_d->decode_limit = QV_MAX(2 * budget, (int64_t)1 << 20);

    if (stream_peek(s, 4) < 4 || !read_ebml_header(demuxer))
        return -1;
    QV_DBG(demuxer->log, "Found the head...\n");
    if (choose_segment(demuxer) < 0)
        return -1;

    mkv_d->edition_id = -1;
    mkv_d->opts = demux_mkv_defaults;
    if (demuxer->global->config) {
        QVOpts *root = (QVOpts *)qv_get_config_group(mkv_d, demuxer->global, &qv_opt_root);
        mkv_d->edition_id = root->edition_id;
        mkv_d->opts = *(mkv_options *)qv_get_config_group(mkv_d, demuxer->global, &demux_mkv_conf);
    }
    if (demuxer->params && demuxer->params->matroska_was_valid)
        *demuxer->params->matroska_was_valid = true;

    int64_t start_pos = 0;
    if (read_headers(demuxer, &start_pos) < 0)
        return -1;
    if (read_deferred_headers(demuxer) < 0)
        return -1;
    if (!stream_seek(s, start_pos)) {
        QV_ERR(demuxer->log, "Couldn't seek back after reading headers?\n");
        return -1;
    }
    QV_VERBOSE(demuxer->log, "All headers are parsed!\n");

    add_tracks_and_cover_art(demuxer);
    process_tags(demuxer);

    probe_start_time(demuxer);
    probe_last_timestamp(demuxer, start_pos);
    probe_first_packet(demuxer);
    probe_if_image(demuxer);
    return 0;
}

static void mkv_free(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (!mkv_d)
        return;
    mkv_seek_reset(demuxer);
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        mkv_track_info *track = mkv_d->tracks[n];
        ta_free(track->scratch);
        av_freep(&track->dovi_config);
        ta_free(track);
    }
    mkv_d->num_tracks = 0;
}

const struct demuxer_desc demuxer_desc_matroska = {
    .name = "mkv",
    .desc = "Matroska",
    .open = demux_mkv_open,
    .read_packet = demux_mkv_read_packet,
    .close = mkv_free,
    .seek = demux_mkv_seek,
    .load_timeline = build_ordered_chapter_timeline,
};
