// The Matroska demuxer's top-level elements: segment information, tracks,
// editions and chapters, attachments, tags, the cue index and SeekHeads.
#include <inttypes.h>
#include <math.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_mkv.h"
#include "stream/stream.h"
#include "ta/ta.h"
#include "video/image_params.h"

bool demux_matroska_uid_cmp(const matroska_uid *a, const matroska_uid *b)
{
    return !memcmp(a->segment, b->segment, 16) && a->edition == b->edition;
}

mkv_header_element *get_header_element(mkv_demuxer_state *mkv_d, uint32_t id, int64_t element_filepos)
{
    if (!ebml_is_mkv_level1_id(id) || id == MATROSKA_ID_CLUSTER)
        return nullptr;
    for (int n = 0; n < mkv_d->num_headers; n++) {
        mkv_header_element *elem = &mkv_d->headers[n];
        if (elem->id == id && (id != MATROSKA_ID_SEEKHEAD || elem->pos == element_filepos))
            return elem;
    }
    mkv_header_element elem = {.id = id, .pos = element_filepos, .parsed = false};
    QV_TARRAY_APPEND(mkv_d, mkv_d->headers, mkv_d->num_headers, elem);
    return &mkv_d->headers[mkv_d->num_headers - 1];
}

// Reads one element into a record; the parse context stays with ctx.
static int read_into(demuxer *demuxer, ebml_parse_ctx *ctx, void *target, const ebml_elem_desc *desc)
{
    ctx->log = demuxer->log;
    return ebml_read_element(demuxer->stream, ctx, target, desc);
}

int demux_mkv_read_info(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    QV_DBG(demuxer->log, "|+ segment information...\n");
    mkv_d->tc_scale = 1000000;
    mkv_d->duration = 0;
    ebml_info info = {};
    ebml_parse_ctx ctx = {};
    if (read_into(demuxer, &ctx, &info, &ebml_info_desc) < 0)
        return -1;
    int res = 0;
    if (info.muxing_app)
        QV_DBG(demuxer->log, "| + muxing app: %s\n", info.muxing_app);
    if (info.writing_app)
        QV_DBG(demuxer->log, "| + writing app: %s\n", info.writing_app);
    if (info.n_timecode_scale) {
        mkv_d->tc_scale = (int64_t)info.timecode_scale;
        QV_DBG(demuxer->log, "| + timecode scale: %" PRId64 "\n", mkv_d->tc_scale);
        if (info.timecode_scale == 0 || info.timecode_scale > INT32_MAX)
            res = -1;
    }
    // A duration that is not a finite, non-negative number is no duration.
    if (info.n_duration && res == 0 && isfinite(info.duration) && info.duration >= 0) {
        mkv_d->duration = info.duration * mkv_d->tc_scale / 1e9;
        QV_DBG(demuxer->log, "| + duration: %.3fs\n", mkv_d->duration);
        demuxer->duration = mkv_d->duration;
    }
    if (info.title)
        qv_tags_set_str(demuxer->metadata, "TITLE", info.title);
    if (info.n_segment_uid) {
        size_t len = info.segment_uid.len;
        if (len == 16) {
            memcpy(demuxer->segment_uid, info.segment_uid.start, 16);
            char hex[16 * 3 + 1] = "";
            for (int n = 0; n < 16; n++)
                snprintf(hex + 3 * n, 4, " %02x", demuxer->segment_uid[n]);
            QV_DBG(demuxer->log, "| + segment uid%s\n", hex);
        } else {
            QV_INFO(demuxer->log, "segment uid invalid length %zu\n", len);
        }
    }
    demux_open_params *p = demuxer->params;
    if (res == 0 && p && p->num_matroska_uids > 0) {
        bool found = false;
        const matroska_uid *uids = (const matroska_uid *)p->matroska_wanted_uids;
        for (int n = 0; info.segment_uid.len == 16 && n < p->num_matroska_uids; n++) {
            if (!memcmp(info.segment_uid.start, uids[n].segment, 16)) {
                demuxer->segment_edition = uids[n].edition;
                found = true;
                break;
            }
        }
        if (!found) {
            QV_VERBOSE(demuxer->log, "This is not one of the wanted files. Stopping attempt to open.\n");
            res = -2;
        }
    }
    ta_free(ctx.talloc_ctx);
    return res;
}

static void parse_colour(demuxer *demuxer, mkv_track_info *track, const ebml_colour *colour)
{
    static const qv_csp matrices[] = {
        QV_CSP_RGB, QV_CSP_BT_709, QV_CSP_AUTO, QV_CSP_AUTO, QV_CSP_AUTO, QV_CSP_BT_601,
        QV_CSP_BT_601, QV_CSP_SMPTE_240M, QV_CSP_YCGCO, QV_CSP_BT_2020_NC, QV_CSP_BT_2020_C, QV_CSP_AUTO,
        QV_CSP_AUTO, QV_CSP_AUTO, QV_CSP_BT_2100_PQ, QV_CSP_AUTO, QV_CSP_YCGCO_RE, QV_CSP_YCGCO_RO,
    };
    static const qv_csp_prim primaries[] = {
        QV_CSP_PRIM_AUTO, QV_CSP_PRIM_BT_709, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_BT_470M,
        QV_CSP_PRIM_BT_601_625, QV_CSP_PRIM_BT_601_525, QV_CSP_PRIM_BT_601_525, QV_CSP_PRIM_FILM_C,
        QV_CSP_PRIM_BT_2020, QV_CSP_PRIM_CIE_1931, QV_CSP_PRIM_DCI_P3, QV_CSP_PRIM_DISPLAY_P3,
        QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO,
        QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_AUTO, QV_CSP_PRIM_EBU_3213,
    };
    static const qv_csp_trc transfers[] = {
        QV_CSP_TRC_AUTO, QV_CSP_TRC_BT_1886, QV_CSP_TRC_AUTO, QV_CSP_TRC_AUTO, QV_CSP_TRC_GAMMA22,
        QV_CSP_TRC_GAMMA28, QV_CSP_TRC_BT_1886, QV_CSP_TRC_BT_1886, QV_CSP_TRC_LINEAR, QV_CSP_TRC_AUTO,
        QV_CSP_TRC_AUTO, QV_CSP_TRC_BT_1886, QV_CSP_TRC_BT_1886, QV_CSP_TRC_SRGB, QV_CSP_TRC_BT_1886,
        QV_CSP_TRC_BT_1886, QV_CSP_TRC_PQ, QV_CSP_TRC_ST428, QV_CSP_TRC_HLG,
    };
    qv_log *log = demuxer->log;
    if (colour->n_matrix_coefficients) {
        uint64_t v = colour->matrix_coefficients;
        track->repr.sys = v < QV_ARRAY_SIZE(matrices) ? matrices[v] : QV_CSP_AUTO;
        QV_DBG(log, "|    + Matrix: %s\n", qv_csp_name_of(qv_csp_names, track->repr.sys));
    }
    if (colour->n_chroma_siting_horz && colour->n_chroma_siting_vert) {
        uint64_t h = colour->chroma_siting_horz, v = colour->chroma_siting_vert;
        qv_chroma_location loc = QV_CHROMA_UNKNOWN;
        if (h > 2 || v > 2) {
            QV_WARN(log, "Invalid chroma location: %" PRIu64 ", %" PRIu64 "\n", h, v);
        } else if (h && v) {
            static const qv_chroma_location locs[2][2] = {{QV_CHROMA_TOP_LEFT, QV_CHROMA_LEFT},
                                                         {QV_CHROMA_TOP_CENTER, QV_CHROMA_CENTER}};
            loc = locs[h - 1][v - 1];
        }
        track->chroma_location = loc;
        QV_DBG(log, "|    + ChromaLocation: %s\n", qv_csp_name_of(qv_chroma_names, loc));
    }
    if (colour->n_primaries) {
        uint64_t v = colour->primaries;
        track->color.primaries = v < QV_ARRAY_SIZE(primaries) ? primaries[v] : QV_CSP_PRIM_AUTO;
        QV_DBG(log, "|    + Primaries: %s\n", qv_csp_name_of(qv_csp_prim_names, track->color.primaries));
    }
    if (colour->n_transfer_characteristics) {
        uint64_t v = colour->transfer_characteristics;
        track->color.transfer = v < QV_ARRAY_SIZE(transfers) ? transfers[v] : QV_CSP_TRC_AUTO;
        QV_DBG(log, "|    + Gamma: %s\n", qv_csp_name_of(qv_csp_trc_names, track->color.transfer));
    }
    if (colour->n_range) {
        uint64_t v = colour->range;
        track->repr.levels = v == 1 ? QV_CSP_LEVELS_TV : v == 2 ? QV_CSP_LEVELS_PC : QV_CSP_LEVELS_AUTO;
        QV_DBG(log, "|    + Levels: %s\n", qv_csp_name_of(qv_csp_levels_names, track->repr.levels));
    }
    qv_hdr_metadata *hdr = &track->color.hdr;
    if (colour->n_max_cll) {
        hdr->max_cll = (float)colour->max_cll;
        QV_DBG(log, "|    + MaxCLL: %" PRIu64 "\n", colour->max_cll);
    }
    if (colour->n_max_fall) {
        hdr->max_fall = (float)colour->max_fall;
        QV_DBG(log, "|    + MaxFALL: %" PRIu64 "\n", colour->max_fall);
    }
    if (colour->n_mastering_metadata) {
        const ebml_mastering_metadata *m = &colour->mastering_metadata;
        struct {
            int present;
            double value;
            float *dst;
            const char *name;
        } rows[] = {
            {m->n_primary_r_chromaticity_x, m->primary_r_chromaticity_x, &hdr->prim.red.x, "PrimaryRChromaticityX"},
            {m->n_primary_r_chromaticity_y, m->primary_r_chromaticity_y, &hdr->prim.red.y, "PrimaryRChromaticityY"},
            {m->n_primary_g_chromaticity_x, m->primary_g_chromaticity_x, &hdr->prim.green.x, "PrimaryGChromaticityX"},
            {m->n_primary_g_chromaticity_y, m->primary_g_chromaticity_y, &hdr->prim.green.y, "PrimaryGChromaticityY"},
            {m->n_primary_b_chromaticity_x, m->primary_b_chromaticity_x, &hdr->prim.blue.x, "PrimaryBChromaticityX"},
            {m->n_primary_b_chromaticity_y, m->primary_b_chromaticity_y, &hdr->prim.blue.y, "PrimaryBChromaticityY"},
            {m->n_white_point_chromaticity_x, m->white_point_chromaticity_x, &hdr->prim.white.x,
             "WhitePointChromaticityX"},
            {m->n_white_point_chromaticity_y, m->white_point_chromaticity_y, &hdr->prim.white.y,
             "WhitePointChromaticityY"},
            {m->n_luminance_min, m->luminance_min, &hdr->min_luma, "LuminanceMin"},
            {m->n_luminance_max, m->luminance_max, &hdr->max_luma, "LuminanceMax"},
        };
        for (auto &r : rows) {
            if (!r.present)
                continue;
            *r.dst = (float)r.value;
            QV_DBG(log, "|    + %s: %f\n", r.name, r.value);
        }
    }
}

static void parse_video(demuxer *demuxer, mkv_track_info *track, const ebml_video *video)
{
    qv_log *log = demuxer->log;
    if (video->n_frame_rate)
        QV_DBG(log, "|   + Frame rate: %f (ignored)\n", video->frame_rate);
    if (video->n_display_width) {
        track->v_dwidth = (uint32_t)video->display_width;
        track->v_dwidth_set = true;
        QV_DBG(log, "|   + Display width: %u\n", track->v_dwidth);
    }
    if (video->n_display_height) {
        track->v_dheight = (uint32_t)video->display_height;
        track->v_dheight_set = true;
        QV_DBG(log, "|   + Display height: %u\n", track->v_dheight);
    }
    if (video->n_pixel_width) {
        track->v_width = (uint32_t)video->pixel_width;
        QV_DBG(log, "|   + Pixel width: %u\n", track->v_width);
    }
    if (video->n_pixel_height) {
        track->v_height = (uint32_t)video->pixel_height;
        QV_DBG(log, "|   + Pixel height: %u\n", track->v_height);
    }
    if (video->n_colour_space && video->colour_space.len == 4) {
        const uint8_t *d = video->colour_space.start;
        track->colorspace = d[0] | (d[1] << 8) | (d[2] << 16) | ((uint32_t)d[3] << 24);
        QV_DBG(log, "|   + Colorspace: %#x\n", (unsigned)track->colorspace);
    }
    if (video->n_stereo_mode) {
        uint64_t mode = video->stereo_mode;
        if (mode < QV_STEREO3D_COUNT) {
            track->stereo_mode = (int)mode;
            QV_DBG(log, "|   + StereoMode: %s\n", qv_csp_name_of(qv_stereo3d_names, (int)mode));
        } else {
            QV_WARN(log, "Unknown StereoMode: %" PRIu64 "\n", mode);
        }
    }
    struct {
        int present;
        uint64_t value;
        uint32_t *dst;
        const char *name;
    } crops[] = {
        {video->n_pixel_crop_top, video->pixel_crop_top, &track->v_crop_top, "top"},
        {video->n_pixel_crop_left, video->pixel_crop_left, &track->v_crop_left, "left"},
        {video->n_pixel_crop_right, video->pixel_crop_right, &track->v_crop_right, "right"},
        {video->n_pixel_crop_bottom, video->pixel_crop_bottom, &track->v_crop_bottom, "bottom"},
    };
    for (auto &c : crops) {
        if (!c.present)
            continue;
        *c.dst = (uint32_t)c.value;
        QV_DBG(log, "|   + Crop %s: %u\n", c.name, *c.dst);
    }
    if (video->n_colour)
        parse_colour(demuxer, track, &video->colour);
    if (video->n_projection) {
        const ebml_projection *p = &video->projection;
        if (p->n_projection_pose_yaw) {
            track->v_projection_pose_yaw = (float)p->projection_pose_yaw;
            QV_DBG(log, "|   + Projection pose yaw: %f\n", p->projection_pose_yaw);
        }
        if (p->n_projection_pose_pitch) {
            track->v_projection_pose_pitch = (float)p->projection_pose_pitch;
            QV_DBG(log, "|   + Projection pose pitch: %f\n", p->projection_pose_pitch);
        }
        if (p->n_projection_pose_roll) {
            track->v_projection_pose_roll = (float)p->projection_pose_roll;
            QV_DBG(log, "|   + Projection pose roll: %f\n", p->projection_pose_roll);
        }
        if (track->v_projection_pose_yaw || track->v_projection_pose_pitch)
            QV_WARN(log, "Not supported projection: yaw %f, pitch %f, roll %f\n", track->v_projection_pose_yaw,
                    track->v_projection_pose_pitch, track->v_projection_pose_roll);
    }
}

static void parse_audio(demuxer *demuxer, mkv_track_info *track, const ebml_audio *audio)
{
    qv_log *log = demuxer->log;
    track->a_sfreq = 8000.0f;
    if (audio->n_sampling_frequency) {
        track->a_sfreq = (float)audio->sampling_frequency;
        QV_DBG(log, "|   + Sampling frequency: %f\n", track->a_sfreq);
    }
    track->a_osfreq = track->a_sfreq;
    if (audio->n_output_sampling_frequency) {
        track->a_osfreq = (float)audio->output_sampling_frequency;
        QV_DBG(log, "|   + Output sampling frequency: %f\n", track->a_osfreq);
    }
    if (audio->n_bit_depth) {
        track->a_bps = (uint32_t)audio->bit_depth;
        QV_DBG(log, "|   + Bit depth: %u\n", track->a_bps);
    }
    track->a_channels = 1;
    if (audio->n_channels) {
        track->a_channels = (uint32_t)audio->channels;
        QV_DBG(log, "|   + Channels: %u\n", track->a_channels);
    }
}

static void parse_encodings(demuxer *demuxer, mkv_track_info *track, const ebml_content_encodings *encs)
{
    qv_log *log = demuxer->log;
    for (int n = 0; n < encs->n_content_encoding; n++) {
        const ebml_content_encoding *enc = &encs->content_encoding[n];
        mkv_encoding e = {};
        e.order = enc->content_encoding_order;
        e.scope = enc->n_content_encoding_scope ? enc->content_encoding_scope : 1;
        e.type = enc->content_encoding_type;
        if (enc->n_content_compression) {
            const ebml_content_compression *z = &enc->content_compression;
            e.comp_algo = z->content_comp_algo;
            if (z->n_content_comp_settings && z->content_comp_settings.len) {
                e.comp_settings = (uint8_t *)ta_xmemdup(track, z->content_comp_settings.start,
                                                        z->content_comp_settings.len);
                e.comp_settings_len = (int)z->content_comp_settings.len;
            }
        }
        if (e.type == 1) {
            QV_WARN(log, "Track number %d has been encrypted and decryption has not yet been\n"
                         "implemented. Skipping track.\n", track->tnum);
            track->unusable = true;
        } else if (e.type != 0) {
            QV_WARN(log, "Unknown content encoding type for track %u. Skipping track.\n", track->tnum);
            track->unusable = true;
        } else if (e.comp_algo == 1 || e.comp_algo > 3) {
            QV_WARN(log, "Track %d has been compressed with an unknown/unsupported compression\n"
                         "algorithm (%" PRIu64 "). Skipping track.\n", track->tnum, e.comp_algo);
            track->unusable = true;
        }
        // Decreasing order; among equal orders the later one first.
        int at = 0;
        while (at < track->num_encodings && track->encodings[at].order > e.order)
            at++;
        QV_TARRAY_GROW(track, track->encodings, track->num_encodings);
        memmove(&track->encodings[at + 1], &track->encodings[at],
                (size_t)(track->num_encodings - at) * sizeof(e));
        track->encodings[at] = e;
        track->num_encodings++;
    }
}

#define FOURCC(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

static void parse_block_addition_mappings(demuxer *demuxer, mkv_track_info *track, const ebml_track_entry *entry)
{
    qv_log *log = demuxer->log;
    for (int n = 0; n < entry->n_block_addition_mapping; n++) {
        const ebml_block_addition_mapping *m = &entry->block_addition_mapping[n];
        if (!m->n_block_add_id_type)
            continue;
        uint64_t type = m->block_add_id_type;
        if (type == FOURCC('a', 'v', 'c', 'E') || type == FOURCC('h', 'v', 'c', 'E')) {
            QV_WARN(log, "Dolby Vision enhancement-layer playback is not supported.\n");
        } else if (type == FOURCC('d', 'v', 'c', 'C') || type == FOURCC('d', 'v', 'v', 'C')) {
            bstr d = m->block_add_id_extra_data;
            if (!m->n_block_add_id_extra_data || d.len <= 3)
                continue;
            size_t size;
            AVDOVIDecoderConfigurationRecord *rec = av_dovi_alloc(&size);
            if (!rec)
                continue;
            const uint8_t *b = d.start;
            rec->dv_version_major = b[0];
            rec->dv_version_minor = b[1];
            rec->dv_profile = b[2] >> 1;
            rec->dv_level = ((b[2] & 1) << 5) | (b[3] >> 3);
            rec->rpu_present_flag = (b[3] >> 2) & 1;
            rec->el_present_flag = (b[3] >> 1) & 1;
            rec->bl_present_flag = b[3] & 1;
            rec->dv_bl_signal_compatibility_id = d.len > 4 ? b[4] >> 4 : 0;
            av_freep(&track->dovi_config);
            track->dovi_config = rec;
            track->dovi_config_size = size;
            QV_DBG(log, "|  + Dolby Vision - version: %d.%d, profile: %d, level: %d, RPU: %d, EL: %d, BL: %d, ID: %d\n",
                   rec->dv_version_major, rec->dv_version_minor, rec->dv_profile, rec->dv_level,
                   rec->rpu_present_flag, rec->el_present_flag, rec->bl_present_flag,
                   rec->dv_bl_signal_compatibility_id);
        } else if (type == 4) {
            // ITU-T T.35 metadata in the block additions: nothing to set up.
        } else if (type == FOURCC('m', 'v', 'c', 'C')) {
            QV_WARN(log, "MVC configuration is not supported.\n");
        } else {
            QV_WARN(log, "Unsupported block addition type: %" PRIx64 "\n", type);
        }
    }
}

static void parse_trackentry(demuxer *demuxer, const ebml_track_entry *entry)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    qv_log *log = demuxer->log;
    mkv_track_info *track = ta_xnew(nullptr, mkv_track_info);
    track->last_index_entry = -1;
    track->scratch = ta_new_context(nullptr);
    track->stereo_mode = -1;

    track->tnum = (unsigned)entry->track_number;
    if (track->tnum)
        QV_DBG(log, "|  + Track number: %d\n", track->tnum);
    else
        QV_ERR(log, "Missing track number!\n");
    track->uid = entry->track_uid;
    if (entry->name) {
        track->name = ta_xstrdup(track, entry->name);
        QV_DBG(log, "|  + Name: %s\n", track->name);
    }
    track->type = (int)entry->track_type;
    QV_DBG(log, "|  + Track type: %s\n", track->type == 1 ? "Video" : track->type == 2 ? "Audio"
                                         : track->type == 17 ? "Subtitle" : "unknown");
    if (entry->n_audio) {
        QV_DBG(log, "|  + Audio track\n");
        parse_audio(demuxer, track, &entry->audio);
    }
    if (entry->n_video) {
        QV_DBG(log, "|  + Video track\n");
        parse_video(demuxer, track, &entry->video);
    }
    if (entry->codec_id) {
        track->codec_id = ta_xstrdup(track, entry->codec_id);
        QV_DBG(log, "|  + Codec ID: %s\n", track->codec_id);
    } else {
        QV_ERR(log, "Missing codec ID!\n");
        track->codec_id = ta_xstrdup(track, "");
    }
    if (entry->n_codec_private && entry->codec_private.len <= 0x10000000) {
        size_t len = entry->codec_private.len;
        track->private_data = (unsigned char *)ta_xzalloc_size(track, len + 8);
        memcpy(track->private_data, entry->codec_private.start, len);
        track->private_size = (unsigned)len;
        QV_DBG(log, "|  + CodecPrivate, length %u\n", track->private_size);
    }
    if (entry->language_bcp47) {
        track->language = ta_xstrdup(track, entry->language_bcp47);
        QV_DBG(log, "|  + LanguageBCP47: %s\n", track->language);
    } else if (entry->language) {
        track->language = ta_xstrdup(track, entry->language);
        QV_DBG(log, "|  + Language: %s\n", track->language);
    } else {
        track->language = ta_xstrdup(track, "eng");
    }
    track->flag_default = !entry->n_flag_default || entry->flag_default;
    track->flag_forced = entry->flag_forced;
    track->flag_visual_impaired = entry->flag_visual_impaired;
    track->flag_hearing_impaired = entry->flag_hearing_impaired;
    QV_DBG(log, "|  + Default flag: %d\n", track->flag_default);
    QV_DBG(log, "|  + Forced flag: %d\n", track->flag_forced);
    QV_DBG(log, "|  + Visual-Impaired flag: %d\n", track->flag_visual_impaired);
    QV_DBG(log, "|  + Hearing-Impaired flag: %d\n", track->flag_hearing_impaired);
    if (entry->n_default_duration) {
        track->default_duration = entry->default_duration / 1e9;
        if (entry->default_duration) {
            track->v_frate = 1e9 / entry->default_duration;
            QV_DBG(log, "|  + Default duration: %.3fms ( = %.3f fps)\n", entry->default_duration / 1e6,
                   track->v_frate);
        } else {
            QV_DBG(log, "|  + Default duration: 0");
        }
    }
    if (entry->n_content_encodings)
        parse_encodings(demuxer, track, &entry->content_encodings);
    if (entry->n_codec_delay)
        track->codec_delay = entry->codec_delay / 1e9;
    parse_block_addition_mappings(demuxer, track, entry);
    QV_TARRAY_APPEND(mkv_d, mkv_d->tracks, mkv_d->num_tracks, track);
}

int demux_mkv_read_tracks(demuxer *demuxer)
{
    QV_DBG(demuxer->log, "|+ segment tracks...\n");
    ebml_tracks tracks = {};
    ebml_parse_ctx ctx = {};
    if (read_into(demuxer, &ctx, &tracks, &ebml_tracks_desc) < 0)
        return -1;
    for (int n = 0; n < tracks.n_track_entry; n++) {
        QV_DBG(demuxer->log, "| + a track...\n");
        parse_trackentry(demuxer, &tracks.track_entry[n]);
    }
    ta_free(ctx.talloc_ctx);
    return 0;
}

int demux_mkv_read_cues(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    stream *s = demuxer->stream;
    if (demuxer->opts->index_mode != 1 || mkv_d->index_complete) {
        ebml_read_skip(demuxer->log, -1, s);
        return 0;
    }
    QV_VERBOSE(demuxer->log, "Parsing cues...\n");
    ebml_cues cues = {};
    ebml_parse_ctx ctx = {};
    if (read_into(demuxer, &ctx, &cues, &ebml_cues_desc) < 0)
        return -1;
    bool usable = true;
    for (int n = 0; n < cues.n_cue_point; n++) {
        ebml_cue_point *cue = &cues.cue_point[n];
        if (cue->n_cue_time != 1 || !cue->n_cue_track_positions) {
            QV_WARN(demuxer->log, "Malformed CuePoint element\n");
            usable = false;
            break;
        }
        if (mkv_d->duration && cue->cue_time / 1e9 > mkv_d->duration / mkv_d->tc_scale * 10) {
            usable = false;
            break;
        }
    }
    if (usable && cues.n_cue_point < 4)
        usable = false;
    if (usable) {
        mkv_d->num_indexes = QV_MIN(mkv_d->num_indexes, (size_t)1);
        mkv_d->index_has_durations = false;
        for (int n = 0; n < cues.n_cue_point; n++) {
            ebml_cue_point *cue = &cues.cue_point[n];
            for (int i = 0; i < cue->n_cue_track_positions; i++) {
                ebml_cue_track_positions *tp = &cue->cue_track_positions[i];
                mkv_index_entry e = {
                    .tnum = (int)tp->cue_track,
                    .timecode = (int64_t)cue->cue_time,
                    .duration = (int64_t)tp->cue_duration,
                    .filepos = (uint64_t)mkv_d->segment_start + tp->cue_cluster_position,
                };
                mkv_d->index_has_durations |= tp->n_cue_duration > 0;
                QV_TARRAY_APPEND(mkv_d, mkv_d->indexes, mkv_d->num_indexes, e);
                QV_TRACE(demuxer->log,
                         "|+ found cue point for track %" PRIu64 ": timecode %" PRIu64 ", filepos: %" PRIu64
                         " offset %" PRIu64 ", duration %" PRIu64 "\n",
                         tp->cue_track, cue->cue_time, e.filepos, tp->cue_relative_position, tp->cue_duration);
            }
        }
        mkv_d->index_complete = true;
    }
    if (!mkv_d->index_complete)
        QV_WARN(demuxer->log, "Discarding potentially broken or useless index.\n");
    ta_free(ctx.talloc_ctx);
    return 0;
}

// The edition to play: its index, or -1 when a wanted UID has none.
static int select_edition(demuxer *demuxer, const ebml_chapters *chapters, uint64_t wanted_uid)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    int count = chapters->n_edition_entry;
    if (!wanted_uid && mkv_d->edition_id >= 0 && mkv_d->edition_id < count) {
        QV_VERBOSE(demuxer->log, "User-specified edition: %d\n", mkv_d->edition_id);
        return mkv_d->edition_id;
    }
    for (int n = 0; n < count; n++) {
        const ebml_edition_entry *e = &chapters->edition_entry[n];
        // A wanted UID names one edition: a default flag elsewhere does not count.
        if (wanted_uid) {
            if (e->n_edition_uid && e->edition_uid == wanted_uid)
                return n;
        } else if (e->n_edition_flag_default && e->edition_flag_default) {
            QV_VERBOSE(demuxer->log, "Default edition: %d\n", n);
            return n;
        }
    }
    if (wanted_uid) {
        QV_ERR(demuxer->log, "Unable to find expected edition uid: %" PRIu64 "\n", wanted_uid);
        return -1;
    }
    return 0;
}

static char *chapter_name(void *ctx, qv_log *log, int msgl, const ebml_chapter_atom *ca)
{
    if (!ca->n_chapter_display)
        return ta_xstrdup(ctx, "(unnamed)");
    if (ca->n_chapter_display > 1)
        qv_msg(log, msgl, "Multiple chapter names not supported, picking first\n");
    if (!ca->chapter_display[0].chap_string) {
        qv_msg(log, msgl, "Malformed chapter name entry\n");
        return ta_xstrdup(ctx, "(unnamed)");
    }
    return ta_xstrdup(ctx, ca->chapter_display[0].chap_string);
}

static void read_chapter_atoms(demuxer *demuxer, const ebml_edition_entry *ee, bool selected, void *ctx)
{
    int msgl = selected ? QV_MSGL_WARN : QV_MSGL_V;
    qv_log *log = demuxer->log;
    ordered_chapter *ordered = nullptr;
    if (selected && ee->n_edition_flag_ordered && ee->edition_flag_ordered && ee->n_chapter_atom) {
        ordered = ta_xnew_array(demuxer, ordered_chapter, ee->n_chapter_atom);
        demuxer->ordered_chapters = ordered;
        demuxer->num_ordered_chapters = ee->n_chapter_atom;
    }
    for (int i = 0; i < ee->n_chapter_atom; i++) {
        const ebml_chapter_atom *ca = &ee->chapter_atom[i];
        ordered_chapter chapter = {};
        if (!ca->n_chapter_time_start)
            qv_msg(log, msgl, "Chapter lacks start time\n");
        chapter.start = ca->chapter_time_start;
        chapter.end = ca->chapter_time_end;
        if ((!ca->n_chapter_time_start || !ca->n_chapter_time_end) && demuxer->ordered_chapters && selected) {
            qv_msg(log, msgl, "Chapter lacks start or end time, disabling ordered chapters.\n");
            ta_free(demuxer->ordered_chapters);
            demuxer->ordered_chapters = nullptr;
            demuxer->num_ordered_chapters = 0;
            ordered = nullptr;
        }
        char *name = chapter_name(ctx, log, msgl, ca);
        if (ca->n_chapter_segment_uid) {
            chapter.has_segment_uid = true;
            bstr uid = ca->chapter_segment_uid;
            if (uid.len == 16) {
                memcpy(chapter.uid.segment, uid.start, 16);
                chapter.uid.edition = ca->n_chapter_segment_edition_uid ? ca->chapter_segment_edition_uid : 0;
                char hex[16 * 3 + 1] = "";
                for (int n = 0; n < 16; n++)
                    snprintf(hex + 3 * n, 4, "%02x ", uid.start[n]);
                QV_DBG(log, "Chapter segment uid %s\n", hex);
            } else {
                qv_msg(log, msgl, "Chapter segment uid bad length %d\n", (int)uid.len);
            }
        }
        uint64_t s = chapter.start, e = chapter.end;
        QV_DBG(log, "Chapter %u from %02d:%02d:%02d.%09d to %02d:%02d:%02d.%09d, %s\n", (unsigned)i,
               (int)(s / 3600000000000ull), (int)(s / 60000000000ull % 60), (int)(s / 1000000000 % 60),
               (int)(s % 1000000000), (int)(e / 3600000000000ull), (int)(e / 60000000000ull % 60),
               (int)(e / 1000000000 % 60), (int)(e % 1000000000), name);
        if (selected) {
            demuxer_add_chapter(demuxer, name, ca->chapter_uid, chapter.start / 1e9);
            if (ordered) {
                chapter.name = ta_xstrdup(demuxer, name);
                ordered[i] = chapter;
            }
        }
    }
}

int demux_mkv_read_chapters(demuxer *demuxer)
{
    QV_DBG(demuxer->log, "Parsing chapters...\n");
    ebml_chapters chapters = {};
    ebml_parse_ctx ctx = {};
    if (read_into(demuxer, &ctx, &chapters, &ebml_chapters_desc) < 0)
        return -1;
    uint64_t wanted_uid = demuxer->segment_edition;
    int res = 0;
    for (int n = 0; n < chapters.n_edition_entry; n++) {
        const ebml_edition_entry *e = &chapters.edition_entry[n];
        edition_entry ed = {
            .demuxer_id = e->edition_uid,
            .is_default = e->edition_flag_default != 0,
            .metadata = ta_xnew(demuxer, qv_tags),
        };
        QV_TARRAY_APPEND(demuxer, demuxer->editions, demuxer->num_editions, ed);
    }
    int selected = -1;
    if (chapters.n_edition_entry) {
        selected = select_edition(demuxer, &chapters, wanted_uid);
    } else if (wanted_uid) {
        QV_ERR(demuxer->log, "Unable to find expected edition uid: %" PRIu64 "\n", wanted_uid);
    }
    if (selected < 0 && (wanted_uid || chapters.n_edition_entry)) {
        res = -1;
    } else {
        for (int n = 0; n < chapters.n_edition_entry; n++) {
            const ebml_edition_entry *e = &chapters.edition_entry[n];
            QV_VERBOSE(demuxer->log, "New edition %d\n", n);
            if (e->n_edition_flag_default)
                QV_VERBOSE(demuxer->log, "Default edition flag: %" PRIu64 "\n", e->edition_flag_default);
            if (e->n_edition_flag_ordered)
                QV_VERBOSE(demuxer->log, "Ordered chapter flag: %" PRIu64 "\n", e->edition_flag_ordered);
            read_chapter_atoms(demuxer, e, n == selected, ctx.talloc_ctx);
        }
        demuxer->edition = selected < 0 ? 0 : selected;
    }
    ta_free(ctx.talloc_ctx);
    return res;
}

int demux_mkv_read_attachments(demuxer *demuxer)
{
    QV_DBG(demuxer->log, "Parsing attachments...\n");
    ebml_attachments attachments = {};
    ebml_parse_ctx ctx = {};
    if (read_into(demuxer, &ctx, &attachments, &ebml_attachments_desc) < 0)
        return -1;
    for (int n = 0; n < attachments.n_attached_file; n++) {
        ebml_attached_file *a = &attachments.attached_file[n];
        if (!a->file_name || !a->file_mime_type || !a->n_file_data) {
            QV_WARN(demuxer->log, "Malformed attachment\n");
            continue;
        }
        demuxer_add_attachment(demuxer, a->file_name, a->file_mime_type, a->file_data.start, a->file_data.len);
        QV_DBG(demuxer->log, "Attachment: %s, %s, %zu bytes\n", a->file_name, a->file_mime_type, a->file_data.len);
    }
    ta_free(ctx.talloc_ctx);
    return 0;
}

int demux_mkv_read_tags(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    ebml_parse_ctx ctx = {};
    ebml_tags *tags = ta_xnew(nullptr, ebml_tags);
    if (read_into(demuxer, &ctx, tags, &ebml_tags_desc) < 0) {
        ta_free(tags);
        return -1;
    }
    ta_set_parent(ctx.talloc_ctx, tags);
    ta_set_parent(tags, mkv_d);
    ta_free(mkv_d->tags);
    mkv_d->tags = tags;
    return 0;
}

int demux_mkv_read_seekhead(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    QV_DBG(demuxer->log, "Parsing seek head...\n");
    ebml_seek_head seekhead = {};
    ebml_parse_ctx ctx = {};
    if (read_into(demuxer, &ctx, &seekhead, &ebml_seek_head_desc) < 0)
        return -1;
    for (int n = 0; n < seekhead.n_seek; n++) {
        ebml_seek *seek = &seekhead.seek[n];
        if (seek->n_seek_id != 1 || seek->n_seek_position != 1) {
            QV_WARN(demuxer->log, "Invalid SeekHead entry\n");
            continue;
        }
        uint64_t pos = (uint64_t)mkv_d->segment_start + seek->seek_position;
        QV_TRACE(demuxer->log, "Element 0x%x at %" PRIu64 ".\n", (unsigned)seek->seek_id, pos);
        get_header_element(mkv_d, seek->seek_id, (int64_t)QV_MIN(pos, (uint64_t)INT64_MAX));
    }
    ta_free(ctx.talloc_ctx);
    return 0;
}

static qv_tags *tag_target(demuxer *demuxer, const ebml_targets *t)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    if (t->target_chapter_uid) {
        for (int n = 0; n < demuxer->num_chapters; n++) {
            if (demuxer->chapters[n].demuxer_id == t->target_chapter_uid)
                return demuxer->chapters[n].metadata;
        }
        return nullptr;
    }
    if (t->target_edition_uid) {
        for (int n = 0; n < demuxer->num_editions; n++) {
            if (demuxer->editions[n].demuxer_id == t->target_edition_uid)
                return demuxer->editions[n].metadata;
        }
        return nullptr;
    }
    if (t->target_track_uid) {
        for (int n = 0; n < mkv_d->num_tracks; n++) {
            mkv_track_info *track = mkv_d->tracks[n];
            if (track->uid == t->target_track_uid)
                return track->stream ? track->stream->tags : nullptr;
        }
        return nullptr;
    }
    return t->target_attachment_uid ? nullptr : demuxer->metadata;
}

void process_tags(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    ebml_tags *tags = mkv_d->tags;
    if (!tags)
        return;
    for (int i = 0; i < tags->n_tag; i++) {
        ebml_tag *tag = &tags->tag[i];
        qv_tags *dst = tag_target(demuxer, &tag->targets);
        if (!dst)
            continue;
        for (int j = 0; j < tag->n_simple_tag; j++) {
            ebml_simple_tag *st = &tag->simple_tag[j];
            if (!st->tag_name || !st->tag_string)
                continue;
            char *old = qv_tags_get_str(dst, st->tag_name);
            if (old) {
                char *joined = ta_xasprintf(nullptr, "%s / %s", old, st->tag_string);
                qv_tags_set_str(dst, st->tag_name, joined);
                ta_free(joined);
            } else {
                qv_tags_set_str(dst, st->tag_name, st->tag_string);
            }
        }
    }
}
