// Matroska tracks as streams: the codec from the CodecID, codec-private
// data in the form decoders expect, audio and video properties, and the
// per-track packet handling flags block reading uses; image attachments
// become cover-art streams.
#include <math.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/codec_tags.h"
#include "demux/demux_mkv.h"
#include "ta/ta.h"
#include "video/csputils_av.h"
#include "video/image_params.h"

struct codec_row {
    const char *id, *codec;
};

static const codec_row mkv_video_tags[] = {
    {"V_MJPEG", "mjpeg"},          {"V_MPEG1", "mpeg1video"},       {"V_MPEG2", "mpeg2video"},
    {"V_MPEG4/ISO/SP", "mpeg4"},   {"V_MPEG4/ISO/ASP", "mpeg4"},    {"V_MPEG4/ISO/AP", "mpeg4"},
    {"V_MPEG4/ISO/AVC", "h264"},   {"V_MPEG4/MS/V3", "msmpeg4v3"},  {"V_THEORA", "theora"},
    {"V_VP8", "vp8"},              {"V_VP9", "vp9"},                {"V_DIRAC", "dirac"},
    {"V_PRORES", "prores"},        {"V_MPEGH/ISO/HEVC", "hevc"},    {"V_MPEGI/ISO/VVC", "vvc"},
    {"V_SNOW", "snow"},            {"V_AV1", "av1"},                {"V_PNG", "png"},
    {"V_AVS2", "avs2"},            {"V_AVS3", "avs3"},              {"V_FFV1", "ffv1"},
    {nullptr, nullptr},
};

static const codec_row mkv_audio_tags[] = {
    {"A_MPEG/L1", "mp1"},          {"A_MPEG/L2", "mp2"},            {"A_MPEG/L3", "mp3"},
    {"A_AC3", "ac3"},              {"A_EAC3", "eac3"},              {"A_DTS", "dts"},
    {"A_AAC", "aac"},              {"A_VORBIS", "vorbis"},          {"A_OPUS", "opus"},
    {"A_OPUS/EXPERIMENTAL", "opus"}, {"A_QUICKTIME/QDMC", "qdmc"},  {"A_QUICKTIME/QDM2", "qdm2"},
    {"A_WAVPACK4", "wavpack"},     {"A_TRUEHD", "truehd"},          {"A_FLAC", "flac"},
    {"A_ALAC", "alac"},            {"A_TTA1", "tta"},               {"A_MLP", "mlp"},
    {"A_ATRAC/AT1", "atrac1"},     {nullptr, nullptr},
};

static const codec_row mkv_sub_tag[] = {
    {"S_VOBSUB", "dvd_subtitle"},          {"S_TEXT/SSA", "ass"},          {"S_TEXT/ASS", "ass"},
    {"S_SSA", "ass"},                      {"S_ASS", "ass"},               {"S_TEXT/ASCII", "subrip"},
    {"S_TEXT/UTF8", "subrip"},             {"S_HDMV/PGS", "hdmv_pgs_subtitle"},
    {"S_HDMV/TEXTST", "hdmv_text_subtitle"}, {"D_WEBVTT/SUBTITLES", "webvtt-webm"},
    {"D_WEBVTT/CAPTIONS", "webvtt-webm"},  {"S_TEXT/WEBVTT", "webvtt"},    {"S_DVBSUB", "dvb_subtitle"},
    {"S_ARIBSUB", "arib_caption"},         {nullptr, nullptr},
};

static const int atrc_fl2bps[] = {8269, 11714, 13092, 16538, 18260, 22050, 33075, 44100};
static const int cook_fl2bps[] = {1000, 1378, 2024, 2584, 4005, 5513, 8010, 4005, 750, 2498, 4048, 5513,
                                  8010, 11973, 8010, 2584, 4005, 2067, 2584, 2584, 4005, 4005, 5513, 5513,
                                  8010, 12059, 1550, 8010, 12059, 5513, 12016, 16408, 22911, 33506};
static const int sipr_fl2bps[] = {813, 1062, 625, 2000};

static const char *find_codec(const codec_row *rows, const char *id)
{
    for (int n = 0; rows[n].id; n++) {
        if (!strcmp(rows[n].id, id))
            return rows[n].codec;
    }
    return nullptr;
}


static void avcodec_par_destructor(void *p)
{
    avcodec_parameters_free((AVCodecParameters **)p);
}

// Owned libavformat parameters for the stream: built from the engine's,
// then given what the engine's record has no field for.
static AVCodecParameters *attach_lav_params(sh_stream *sh)
{
    AVCodecParameters *avp = qv_codec_params_to_av(sh->codec);
    if (!avp)
        return nullptr;
    AVCodecParameters **holder = (AVCodecParameters **)ta_xzalloc_size(sh, sizeof(*holder));
    *holder = avp;
    ta_set_destructor(holder, avcodec_par_destructor);
    sh->codec->lav_codecpar = avp;
    return avp;
}

static void set_extradata(sh_stream *sh, const void *data, size_t size)
{
    if (!data || !size)
        return;
    sh->codec->extradata = (unsigned char *)ta_xzalloc_size(sh, size + 64);
    memcpy(sh->codec->extradata, data, size);
    sh->codec->extradata_size = (int)size;
}

static void init_stream(sh_stream *sh, mkv_track_info *track)
{
    sh->demuxer_id = (int)track->tnum;
    if (track->name)
        sh->title = ta_xstrdup(sh, track->name);
    if (track->language && strcmp(track->language, "und"))
        sh->lang = ta_xstrdup(sh, track->language);
    sh->is_default = track->flag_default;
    sh->is_forced = track->flag_forced;
    sh->is_visual_impaired = track->flag_visual_impaired;
    sh->is_hearing_impaired = track->flag_hearing_impaired;
    track->stream = sh;
}

// Crop and display size; the pixel aspect the display size gives.
static AVRational set_video_aspect(demuxer *demuxer, mkv_track_info *track, qv_codec_params *c)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    int w = (int)QV_MIN(track->v_width, (uint32_t)INT_MAX), h = (int)QV_MIN(track->v_height, (uint32_t)INT_MAX);
    bool crop = track->v_crop_top || track->v_crop_left || track->v_crop_right || track->v_crop_bottom;
    // Crops that leave nothing of the picture are not applied.
    if ((uint64_t)track->v_crop_left + track->v_crop_right >= (uint64_t)w ||
        (uint64_t)track->v_crop_top + track->v_crop_bottom >= (uint64_t)h)
        crop = false;
    if (crop) {
        c->crop.left = (int)track->v_crop_left;
        c->crop.top = (int)track->v_crop_top;
        c->crop.right = w - (int)track->v_crop_right;
        c->crop.bottom = h - (int)track->v_crop_bottom;
    }
    int base_w = w, base_h = h;
    if (crop && !mkv_d->opts.crop_compat) {
        base_w = w - (int)track->v_crop_left - (int)track->v_crop_right;
        base_h = h - (int)track->v_crop_top - (int)track->v_crop_bottom;
    }
    int dw = track->v_dwidth_set ? (int)QV_MIN(track->v_dwidth, (uint32_t)INT_MAX) : base_w;
    int dh = track->v_dheight_set ? (int)QV_MIN(track->v_dheight, (uint32_t)INT_MAX) : base_h;
    qv_image_params p = {};
    p.w = base_w;
    p.h = base_h;
    qv_image_params_set_dsize(&p, dw, dh);
    c->disp_w = w;
    c->disp_h = h;
    return AVRational{p.p_w, p.p_h};
}

static void apply_video_colour(mkv_track_info *track, sh_stream *sh, AVCodecParameters *avp)
{
    if (!avp)
        return;
    avp->color_space = qv_csp_to_av(track->repr.sys);
    avp->color_range = qv_csp_levels_to_av(track->repr.levels);
    avp->color_primaries = qv_csp_prim_to_av(track->color.primaries);
    avp->color_trc = qv_csp_trc_to_av(track->color.transfer);
    avp->chroma_location = qv_chroma_location_to_av(track->chroma_location);
    avp->bits_per_coded_sample = avp->bits_per_coded_sample ? avp->bits_per_coded_sample : 24;
    (void)sh;
}

static bool video_special_ids(demuxer *demuxer, mkv_track_info *track, sh_stream *sh, bstr *extradata,
                              int *bits_per_sample)
{
    qv_codec_params *c = sh->codec;
    const char *id = track->codec_id;
    unsigned char *p = track->private_data;
    unsigned size = track->private_size;
    if (!strcmp(id, "V_MS/VFW/FOURCC")) {
        if (!p || size < 40) {
            demux_add_sh_stream(demuxer, sh);
            return false;
        }
        if (!track->v_width)
            track->v_width = AV_RL32(p + 4);
        if (!track->v_height)
            track->v_height = AV_RL32(p + 8);
        *bits_per_sample = AV_RL16(p + 14);
        c->codec_tag = AV_RL32(p + 16);
        qv_set_codec_from_tag(c);
        track->avi_timestamps = true;
        *extradata = bstr{p + 40, size - 40};
    } else if (!strncmp(id, "V_REAL/RV", 9) && strlen(id) == 10 && id[9] >= '1' && id[9] <= '4' && p &&
               size >= 34) {
        static const char *const names[] = {"rv10", "rv20", "rv30", "rv40"};
        uint32_t v = AV_RB32(p + 30);
        c->codec = v == 0x10003000 || v == 0x10003001 ? "rv10" : names[id[9] - '1'];
        track->parse = true;
        track->parse_timebase = 1000;
        *extradata = bstr{p + 26, size - 26};
    } else if (!strcmp(id, "V_UNCOMPRESSED")) {
        c->codec = "rawvideo";
        c->codec_tag = track->colorspace;
    } else if (!strcmp(id, "V_QUICKTIME")) {
        if (p && size >= 8) {
            c->codec_tag = AV_RL32(p + 4);
            qv_set_codec_from_tag(c);
            if (!c->codec) {
                c->codec_tag = AV_RL32(p);
                qv_set_codec_from_tag(c);
            }
            *extradata = bstr{p, size};
        }
    } else {
        c->codec = find_codec(mkv_video_tags, id);
        *extradata = bstr{p, p ? size : 0};
    }
    return true;
}

static void demux_mkv_open_video(demuxer *demuxer, mkv_track_info *track)
{
    sh_stream *sh = demux_alloc_sh_stream(SH_VIDEO);
    init_stream(sh, track);
    qv_codec_params *c = sh->codec;
    int bits_per_sample = 24;
    bstr extradata = {};
    if (!video_special_ids(demuxer, track, sh, &extradata, &bits_per_sample))
        return;
    if (c->codec && !strcmp(c->codec, "mjpeg")) {
        c->codec_tag = MKTAG('m', 'j', 'p', 'g');
        track->require_keyframes = true;
    }
    if (extradata.len > 0x1000000) {
        QV_WARN(demuxer->log, "Invalid CodecPrivate\n");
        demux_add_sh_stream(demuxer, sh);
        return;
    }
    set_extradata(sh, extradata.start, extradata.len);
    if (!c->codec)
        QV_WARN(demuxer->log, "Unknown/unsupported CodecID (%s) or missing/bad CodecPrivate data (track %d).\n",
                track->codec_id, track->tnum);
    c->fps = track->v_frate;
    AVRational par = set_video_aspect(demuxer, track, c);
    if (par.num > 0 && par.den > 0) {
        c->par_w = par.num;
        c->par_h = par.den;
    }
    c->stereo_mode = track->stereo_mode;
    c->color = track->color;
    c->repr = track->repr;
    c->chroma_location = track->chroma_location;
    c->avi_timestamps = track->avi_timestamps;
    if (track->v_projection_pose_roll && isfinite(track->v_projection_pose_roll)) {
        double r = track->v_projection_pose_roll;
        c->rotate = (int)rint(fmod(fmod(-r, 360) + 360, 360));
    }
    AVCodecParameters *avp = attach_lav_params(sh);
    if (!avp) {
        QV_ERR(demuxer->log, "Failed to create codec parameters for track %d!", track->tnum);
    } else {
        avp->bits_per_coded_sample = bits_per_sample;
        avp->width = (int)track->v_width;
        avp->height = (int)track->v_height;
        if (par.num > 0 && par.den > 0)
            avp->sample_aspect_ratio = par;
        apply_video_colour(track, sh, avp);
    }
    // The Dolby Vision configuration record is not attached to the codec
    // parameters as coded side data: libavcodec 59's codec parameters have
    // no coded side data. The decoder learns profile and level from the
    // fields below and the bitstream; nothing is logged per track for it.
    if (track->dovi_config) {
        c->dovi = true;
        c->dv_profile = track->dovi_config->dv_profile;
        c->dv_level = track->dovi_config->dv_level;
    }
    demux_add_sh_stream(demuxer, sh);
}

static int aac_index(int rate)
{
    static const int thresholds[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391, 0};
    int n = 0;
    while (thresholds[n] > rate)
        n++;
    return n;
}

static int aac_profile(const char *id)
{
    const char *t = strlen(id) > 12 ? id + 12 : "";
    if (!strncmp(t, "MAIN", 4))
        return 1;
    if (t[0] == 'L')
        return t[1] == 'C' ? 2 : 4;
    if (t[0] == 'S' && t[1] == 'S')
        return t[2] == 'R' ? 3 : 4;
    return 4;
}

static void flac_channel_mask(qv_codec_params *c, const uint8_t *d, size_t size)
{
    size_t pos = 4;
    while (pos + 4 <= size) {
        int type = d[pos] & 0x7f;
        size_t len = AV_RB24(d + pos + 1);
        pos += 4;
        if (len > size - pos)
            break;
        const uint8_t *b = d + pos;
        if (type == 4 && len > 3) {
            uint32_t v = AV_RL32(b);
            if (len >= (uint64_t)v + 4 + 4) {
                uint32_t count = AV_RL32(b + 4 + v);
                size_t at = 8 + (size_t)v;
                for (uint32_t i = 0; len > (uint64_t)v + 11 && i < count && at + 4 <= len; i++) {
                    uint32_t clen = AV_RL32(b + at);
                    at += 4;
                    if (clen > len - at)
                        break;
                    const char *key = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
                    size_t klen = strlen(key);
                    if (clen > klen && !memcmp(b + at, key, klen)) {
                        char num[80] = {0};
                        memcpy(num, b + at + klen, QV_MIN(clen - klen, sizeof(num) - 1));
                        char *end;
                        long mask = strtol(num, &end, 0);
                        if (*end)
                            mask = 0;
                        qv_chmap m = {};
                        qv_chmap_from_lavc(&m, (uint64_t)mask);
                        if (qv_chmap_is_valid(&m))
                            c->channels = m;
                    }
                    at += clen;
                }
            }
        }
        pos += len;
    }
}

// RealAudio setup; false on any broken rule.
static bool open_realaudio(demuxer *demuxer, mkv_track_info *track, qv_codec_params *c, bstr *extradata,
                           int *block_align, int *bit_rate)
{
    unsigned char *p = track->private_data;
    unsigned size = track->private_size;
    if (!p || size < 56)
        return false;
    int version = AV_RB16(p + 4);
    int flavor = AV_RB16(p + 22);
    track->coded_framesize = AV_RB32(p + 24);
    track->sub_packet_h = AV_RB16(p + 40);
    track->audiopk_size = AV_RB16(p + 42);
    *block_align = track->audiopk_size;
    track->sub_packet_size = AV_RB16(p + 44);
    size_t off = version == 4 ? 61 + 2 * (size_t)p[56] : version == 5 ? 74 : 73;
    if (version == 4 && size == 56)
        return false;
    if (!track->audiopk_size || !track->sub_packet_size || !track->sub_packet_h || !track->coded_framesize ||
        track->coded_framesize > 0x40000000 || off + 4 > size)
        return false;
    uint32_t elen = AV_RB32(p + off);
    if (elen > size - off - 4)
        return false;
    const char *id = track->codec_id;
    if (!strcmp(id, "A_REAL/ATRC")) {
        c->codec = "atrac3";
        if (flavor >= 8 || track->audiopk_size % track->sub_packet_size)
            return false;
        *bit_rate = atrc_fl2bps[flavor] * 8;
        *block_align = track->sub_packet_size;
    } else if (!strcmp(id, "A_REAL/COOK")) {
        c->codec = "cook";
        if (flavor >= 34 || track->audiopk_size % track->sub_packet_size)
            return false;
        *bit_rate = cook_fl2bps[flavor] * 8;
        *block_align = track->sub_packet_size;
    } else if (!strcmp(id, "A_REAL/SIPR")) {
        c->codec = "sipr";
        if (flavor >= 4)
            return false;
        *bit_rate = sipr_fl2bps[flavor] * 8;
        *block_align = (int)track->coded_framesize;
    } else if (!strcmp(id, "A_REAL/28_8")) {
        c->codec = "ra_288";
        if (track->sub_packet_h % 2 ||
            (uint64_t)track->audiopk_size * 2 != (uint64_t)track->coded_framesize * track->sub_packet_h)
            return false;
        *bit_rate = 28800;
        *block_align = (int)track->coded_framesize;
    } else if (!strcmp(id, "A_REAL/DNET")) {
        c->codec = "ac3";
    } else {
        return false;
    }
    uint32_t bufsize = (uint32_t)track->sub_packet_h * track->audiopk_size;
    if (bufsize >= 0x8000001) {
        QV_WARN(demuxer->log, "RealAudio packet size too big (%u MiB) - skipping track\n", bufsize >> 20);
        return false;
    }
    track->audio_buf = (uint8_t *)ta_xzalloc_size(track, bufsize);
    track->audio_timestamp = ta_xnew_array(track, double, track->sub_packet_h);
    *extradata = bstr{p + off + 4, elen};
    return true;
}

static bool audio_by_codec_id(demuxer *demuxer, mkv_track_info *track, sh_stream *sh, bstr *extradata,
                              int *block_align, int *bit_rate, int *bits)
{
    qv_codec_params *c = sh->codec;
    const char *id = track->codec_id;
    unsigned char *p = track->private_data;
    unsigned size = track->private_size;
    if (!strcmp(id, "A_MS/ACM")) {
        if (!p || size < 18)
            return false;
        QV_DBG(demuxer->log, "track with MS compat audio.\n");
        c->codec_tag = AV_RL16(p);
        if (!track->a_channels)
            track->a_channels = AV_RL16(p + 2);
        if (!c->samplerate)
            c->samplerate = (int)AV_RL32(p + 4);
        *bit_rate = (int)AV_RL32(p + 8) * 8;
        *block_align = AV_RL16(p + 12);
        if (!track->a_bps)
            track->a_bps = AV_RL16(p + 14);
        *bits = (int)track->a_bps;
        c->bits_per_coded_sample = *bits;
        // The tag lookup reads an extensible header from the extradata and
        // moves the window past it; the window lies in the codec private
        // data until the stream gets its own copy.
        c->extradata = p + 18;
        c->extradata_size = (int)(size - 18);
        qv_set_codec_from_tag(c);
        *bits = c->bits_per_coded_sample;
        *extradata = bstr{c->extradata, (size_t)c->extradata_size};
        c->extradata = nullptr;
        c->extradata_size = 0;
        qv_chmap_set_unknown(&c->channels, (int)track->a_channels);
        return c->codec != nullptr;
    }
    if (!strcmp(id, "A_PCM/INT/LIT") || !strcmp(id, "A_PCM/INT/BIG")) {
        // The bits per coded sample: 16 when the track gives no bit depth.
        qv_set_pcm_codec(c, *bits > 8, false, *bits, !strcmp(id, "A_PCM/INT/BIG"));
    } else if (!strcmp(id, "A_PCM/FLOAT/IEEE")) {
        c->codec = *bits == 64 ? "pcm_f64le" : "pcm_f32le";
    } else if (!strncmp(id, "A_REAL/", 7)) {
        return open_realaudio(demuxer, track, c, extradata, block_align, bit_rate);
    } else if (!strncmp(id, "A_AAC/", 6)) {
        c->codec = "aac";
        int profile = aac_profile(id);
        int i = aac_index(mkv_to_int(track->a_sfreq));
        uint8_t *buf = (uint8_t *)ta_xzalloc_size(sh, 5);
        buf[0] = (uint8_t)((profile << 3) | (i >> 1));
        buf[1] = (uint8_t)(((i & 1) << 7) | (track->a_channels << 3));
        size_t len = 2;
        if (strstr(id, "SBR")) {
            int j = aac_index(c->samplerate);
            buf[2] = 0x56;
            buf[3] = 0xE5;
            buf[4] = (uint8_t)(0x80 | (j << 3));
            len = 5;
            track->default_duration = c->samplerate / 2 ? 1024.0 / (c->samplerate / 2) : 0;
        } else {
            track->default_duration = c->samplerate ? 1024.0 / c->samplerate : 0;
        }
        *extradata = bstr{buf, len};
    } else if (!strncmp(id, "A_AC3/", 6)) {
        c->codec = "ac3";
    } else if (!strncmp(id, "A_EAC3/", 7)) {
        c->codec = "eac3";
    }
    return true;
}

static bool audio_by_codec(demuxer *demuxer, mkv_track_info *track, sh_stream *sh, bstr *extradata,
                           int *block_align)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    qv_codec_params *c = sh->codec;
    const char *codec = c->codec;
    if (!strcmp(codec, "mp1") || !strcmp(codec, "mp2") || !strcmp(codec, "mp3") || !strcmp(codec, "truehd") ||
        !strcmp(codec, "eac3")) {
        track->parse = true;
        track->parse_timebase = QV_MAX((int64_t)c->samplerate, (int64_t)(1e9 / mkv_d->tc_scale));
    } else if (!strcmp(codec, "flac")) {
        if (extradata->len < 4 || memcmp(extradata->start, "fLaC", 4))
            *extradata = bstr0("fLaC");
        else
            flac_channel_mask(c, extradata->start, extradata->len);
    } else if (!strcmp(codec, "alac")) {
        if (track->private_size) {
            size_t len = 12 + (size_t)track->private_size;
            uint8_t *buf = (uint8_t *)ta_xzalloc_size(sh, len);
            AV_WB32(buf, (uint32_t)len);
            memcpy(buf + 4, "alac", 4);
            memcpy(buf + 12, track->private_data, track->private_size);
            *extradata = bstr{buf, len};
        }
    } else if (!strcmp(codec, "tta")) {
        uint8_t *buf = (uint8_t *)ta_xzalloc_size(sh, 30);
        memcpy(buf, "TTA1", 4);
        AV_WL16(buf + 4, 1);
        AV_WL16(buf + 6, (uint16_t)track->a_channels);
        AV_WL16(buf + 8, (uint16_t)(track->a_bps ? track->a_bps : 16));
        AV_WL32(buf + 10, (uint32_t)mkv_to_u64(QV_MIN((double)UINT32_MAX, track->a_osfreq)));
        AV_WL32(buf + 14, (uint32_t)mkv_to_u64(QV_MIN((double)UINT32_MAX, mkv_d->duration * track->a_osfreq)));
        *extradata = bstr{buf, 30};
    } else if (!strcmp(codec, "opus")) {
        c->samplerate = 48000;
    } else if (!strcmp(codec, "atrac1")) {
        if (track->a_channels > 8)
            return false;
        *block_align = (int)track->a_channels * 212;
    }
    if (c->samplerate == 8000 && !strcmp(codec, "ac3"))
        track->default_duration = 0;
    return true;
}

static void demux_mkv_open_audio(demuxer *demuxer, mkv_track_info *track)
{
    sh_stream *sh = demux_alloc_sh_stream(SH_AUDIO);
    init_stream(sh, track);
    qv_codec_params *c = sh->codec;
    bstr extradata = {track->private_data, track->private_data ? track->private_size : 0};
    int block_align = 0, bit_rate = 0;
    bool ok = track->private_size <= 0x1000000;
    if (!track->a_osfreq)
        track->a_osfreq = track->a_sfreq;
    int bits = track->a_bps ? (int)track->a_bps : 16;
    c->samplerate = mkv_to_int(track->a_osfreq);
    qv_chmap_set_unknown(&c->channels, (int)track->a_channels);
    if (ok) {
        c->codec = find_codec(mkv_audio_tags, track->codec_id);
        ok = audio_by_codec_id(demuxer, track, sh, &extradata, &block_align, &bit_rate, &bits);
    }
    ok = ok && c->codec && audio_by_codec(demuxer, track, sh, &extradata, &block_align);
    if (!ok) {
        QV_WARN(demuxer->log, "Unknown/unsupported audio codec ID '%s' for track %u or missing/faulty\n"
                              "private codec data.\n", track->codec_id, track->tnum);
        extradata = bstr{};
    }
    if (!c->codec || strcmp(c->codec, "truehd"))
        track->require_keyframes = true;
    set_extradata(sh, extradata.start, extradata.len);
    c->bitrate = bit_rate;
    sh->seek_preroll = track->codec_delay;
    AVCodecParameters *avp = attach_lav_params(sh);
    if (avp) {
        avp->block_align = block_align;
        avp->bits_per_coded_sample = bits;
        avp->bits_per_raw_sample = (int)track->a_bps;
    }
    demux_add_sh_stream(demuxer, sh);
}

static void demux_mkv_open_sub(demuxer *demuxer, mkv_track_info *track)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    const char *codec = find_codec(mkv_sub_tag, track->codec_id);
    if (track->private_size > 0x10000000)
        return;
    sh_stream *sh = demux_alloc_sh_stream(SH_SUB);
    init_stream(sh, track);
    sh->codec->codec = codec;
    bstr data = {track->private_data, track->private_data ? track->private_size : 0};
    bstr dec = demux_mkv_decode(demuxer->log, track, data, 2, mkv_d->decode_limit);
    set_extradata(sh, dec.start, dec.len);
    ta_free_children(track->scratch);
    if (codec && !strcmp(codec, "arib_caption") && track->private_size >= 3) {
        AVCodecParameters *avp = avcodec_parameters_alloc();
        if (avp) {
            AVCodecParameters **holder = (AVCodecParameters **)ta_xzalloc_size(sh, sizeof(*holder));
            *holder = avp;
            ta_set_destructor(holder, avcodec_par_destructor);
            sh->codec->lav_codecpar = avp;
            avp->codec_type = AVMEDIA_TYPE_SUBTITLE;
            avp->codec_id = AV_CODEC_ID_ARIB_CAPTION;
            int tag = track->private_data[0];
            int cid = AV_RB16(track->private_data + 1);
            if (cid == 0x0012 && tag == 0x87)
                avp->profile = FF_PROFILE_ARIB_PROFILE_C;
            else if (cid == 0x0008 && (tag & 0xF8) == 0x30)
                avp->profile = FF_PROFILE_ARIB_PROFILE_A;
            else
                QV_WARN(demuxer->log, "ARIB caption profile %02x / %04x not supported.\n", tag, cid);
        }
    }
    demux_add_sh_stream(demuxer, sh);
    if (!codec)
        QV_ERR(demuxer->log, "Subtitle type '%s' is not supported.\n", track->codec_id);
}

void add_tracks_and_cover_art(demuxer *demuxer)
{
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)demuxer->priv;
    for (int n = 0; n < mkv_d->num_tracks; n++) {
        mkv_track_info *track = mkv_d->tracks[n];
        // Encrypted or undecodable data would reach the decoders as garbage.
        if (track->unusable)
            continue;
        switch (track->type) {
        case 1: demux_mkv_open_video(demuxer, track); break;
        case 2: demux_mkv_open_audio(demuxer, track); break;
        case 17: demux_mkv_open_sub(demuxer, track); break;
        default: break;
        }
    }
    for (int n = 0; n < demuxer->num_attachments; n++) {
        demux_attachment *att = &demuxer->attachments[n];
        const char *codec = qv_map_mimetype_to_video_codec(att->type);
        if (!codec)
            continue;
        sh_stream *sh = demux_alloc_sh_stream(SH_VIDEO);
        sh->codec->codec = codec;
        sh->attached_picture = new_demux_packet_from(demuxer->packet_pool, att->data, att->data_size);
        if (sh->attached_picture) {
            sh->attached_picture->pts = 0;
            sh->attached_picture->keyframe = true;
            ta_set_parent(sh->attached_picture, sh);
        }
        sh->is_image = true;
        if (att->name)
            sh->title = ta_xstrdup(sh, att->name);
        demux_add_sh_stream(demuxer, sh);
    }
}
