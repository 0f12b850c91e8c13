// libavformat streams exported as the engine's streams.
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/pixdesc.h>
#include <libavutil/replaygain.h>
}

#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_lavf.h"
#include "ta/ta.h"

static bool is_image(lavf_state *priv, AVStream *st, bool has_cover)
{
    if (st->nb_frames > 1)
        return false;
    const char *fmt = priv->avif->name;
    size_t len = strlen(fmt);
    bool pipe = len >= 5 && !strcmp(fmt + len - 5, "_pipe");
    bool still_fmt = false;
    for (const char *name : {"alias_pix", "gif", "ico", "image2pipe"})
        still_fmt |= lavf_format_has_name(fmt, name);
    bool one_frame = st->nb_frames == 1 &&
                     (st->codecpar->codec_id == AV_CODEC_ID_AV1 || st->codecpar->codec_id == AV_CODEC_ID_HEVC);
    return has_cover || pipe || still_fmt || one_frame;
}

static sh_stream *export_video(demuxer *demuxer, lavf_state *priv, AVStream *st)
{
    sh_stream *sh = demux_alloc_sh_stream(SH_VIDEO);
    AVCodecParameters *par = st->codecpar;
    bool cover = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                 !(st->disposition & AV_DISPOSITION_TIMED_THUMBNAILS);
    if (cover) {
        sh->attached_picture = new_demux_packet_from_avpacket(demuxer->packet_pool, &st->attached_pic);
        if (sh->attached_picture) {
            sh->attached_picture->pts = 0;
            sh->attached_picture->keyframe = true;
            ta_set_parent(sh->attached_picture, sh);
        }
    } else {
        priv->pcm_hack_disabled = true;
        priv->pcm_hack_stream = nullptr;
        if (priv->linearize < 0)
            priv->linearize = 0;
    }
    qv_codec_params *c = sh->codec;
    c->disp_w = par->width;
    c->disp_h = par->height;
    c->format_name = av_get_pix_fmt_name((enum AVPixelFormat)par->format);
    if (st->avg_frame_rate.num)
        c->fps = av_q2d(st->avg_frame_rate);
    if (is_image(priv, st, cover)) {
        QV_VERBOSE(demuxer->log, "Assuming this is an image format.\n");
        sh->is_image = true;
        c->fps = demuxer->opts->mf_fps;
    }
    if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0) {
        c->par_w = st->sample_aspect_ratio.num;
        c->par_h = st->sample_aspect_ratio.den;
    }
    if (const uint8_t *m = qv_av_stream_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        double r = av_display_rotation_get((const int32_t *)m);
        if (!isnan(r)) {
            int rot = ((int)-r) % 360;
            c->rotate = rot < 0 ? rot + 360 : rot;
        }
    }
    if (const uint8_t *d = qv_av_stream_side_data(st, AV_PKT_DATA_DOVI_CONF, nullptr)) {
        const AVDOVIDecoderConfigurationRecord *cfg = (const AVDOVIDecoderConfigurationRecord *)d;
        QV_VERBOSE(demuxer->log, "Found Dolby Vision config record: profile %d level %d\n", cfg->dv_profile,
                   cfg->dv_level);
        c->dovi = true;
        c->dv_profile = cfg->dv_profile;
        c->dv_level = cfg->dv_level;
    }
    c->avi_timestamps = lavf_format_has_name(priv->avif->name, "avi");
    return sh;
}

static replaygain_values *stream_replaygain(void *ctx, AVStream *st)
{
    const AVReplayGain *rg = (const AVReplayGain *)qv_av_stream_side_data(st, AV_PKT_DATA_REPLAYGAIN, nullptr);
    if (!rg)
        return nullptr;
    bool track = rg->track_gain != INT32_MIN && rg->track_peak != 0;
    bool album = rg->album_gain != INT32_MIN && rg->album_peak != 0;
    if (!track && !album)
        return nullptr;
    replaygain_values *v = ta_xnew(ctx, replaygain_values);
    *v = {.track_gain = 0, .track_peak = 1, .album_gain = 0, .album_peak = 1};
    if (track) {
        v->track_gain = v->album_gain = rg->track_gain / 100000.0f;
        v->track_peak = v->album_peak = rg->track_peak / 100000.0f;
    }
    if (album) {
        v->album_gain = rg->album_gain / 100000.0f;
        v->album_peak = rg->album_peak / 100000.0f;
    }
    return v;
}

static sh_stream *export_audio(demuxer *demuxer, lavf_state *priv, AVStream *st)
{
    sh_stream *sh = demux_alloc_sh_stream(SH_AUDIO);
    AVCodecParameters *par = st->codecpar;
    qv_codec_params *c = sh->codec;
    if (!qv_chmap_from_av_layout(&c->channels, &par->ch_layout)) {
        char desc[128] = "undefined";
        av_channel_layout_describe(&par->ch_layout, desc, sizeof(desc));
        QV_WARN(demuxer->log, "Failed to convert channel layout %s to qov one!\n", desc);
    }
    c->samplerate = par->sample_rate;
    c->bitrate = (int)par->bit_rate;
    c->format_name = av_get_sample_fmt_name((enum AVSampleFormat)par->format);
    sh->seek_preroll = par->sample_rate > 0 ? (double)par->initial_padding / par->sample_rate : 0;
    priv->max_seek_preroll = QV_MAX(priv->max_seek_preroll, sh->seek_preroll);
    c->replaygain = stream_replaygain(demuxer, st);
    return sh;
}

static sh_stream *export_sub(demuxer *demuxer, lavf_state *priv, AVStream *st)
{
    sh_stream *sh = demux_alloc_sh_stream(SH_SUB);
    AVCodecParameters *par = st->codecpar;
    if (par->extradata_size > 0) {
        sh->codec->extradata = (unsigned char *)ta_xmemdup(sh, par->extradata, par->extradata_size);
        sh->codec->extradata_size = par->extradata_size;
    }
    if (lavf_format_has_name(priv->avif->name, "microdvd")) {
        AVRational r;
        if (av_opt_get_q(priv->avfc, "subfps", AV_OPT_SEARCH_CHILDREN, &r) >= 0 && (r.num < 1 || r.den < 1))
            sh->codec->fps = 23.976;
    }
    (void)demuxer;
    return sh;
}

static void set_stream_fields(demuxer *demuxer, lavf_state *priv, AVStream *st, sh_stream *sh)
{
    qv_codec_params *c = sh->codec;
    sh->ff_index = st->index;
    c->codec = qv_codec_from_av_codec_id(st->codecpar->codec_id);
    c->codec_tag = st->codecpar->codec_tag;
    c->lav_codecpar = avcodec_parameters_alloc();
    if (c->lav_codecpar)
        avcodec_parameters_copy(c->lav_codecpar, st->codecpar);
    c->native_tb.num = st->time_base.num;
    c->native_tb.den = st->time_base.den;
    int disp = st->disposition;
    sh->is_default = disp & AV_DISPOSITION_DEFAULT;
    sh->is_forced = disp & AV_DISPOSITION_FORCED;
    sh->is_dependent = disp & AV_DISPOSITION_DEPENDENT;
    sh->is_visual_impaired = disp & AV_DISPOSITION_VISUAL_IMPAIRED;
    sh->is_hearing_impaired = disp & AV_DISPOSITION_HEARING_IMPAIRED;
    sh->is_still_image = disp & AV_DISPOSITION_STILL_IMAGE;
    if (priv->hack.export_stream_ids)
        sh->demuxer_id = st->id;
    AVDictionaryEntry *title = av_dict_get(st->metadata, "title", nullptr, 0);
    if (title && title->value)
        sh->title = ta_xstrdup(sh, title->value);
    else if (sh->is_visual_impaired)
        sh->title = ta_xstrdup(sh, "visual impaired");
    else if (sh->is_hearing_impaired)
        sh->title = ta_xstrdup(sh, "hearing impaired");
    AVDictionaryEntry *lang = av_dict_get(st->metadata, "language", nullptr, 0);
    if (lang && lang->value && strcmp(lang->value, "und"))
        sh->lang = ta_xstrdup(sh, lang->value);
    AVDictionaryEntry *br = av_dict_get(st->metadata, "variant_bitrate", nullptr, 0);
    if (br && br->value && br->value[0]) {
        char *end;
        long long v = strtoll(br->value, &end, 10);
        sh->hls_bitrate = !*end && v >= INT32_MIN && v <= INT32_MAX ? (int)v : 0;
    }
    AVProgram *prog = av_find_program_from_stream(priv->avfc, nullptr, st->index);
    if (prog)
        sh->program_id = prog->id;
    sh->missing_timestamps = priv->avif_flags & AVFMT_NOTIMESTAMPS;
    qv_tags_move_from_av_dictionary(sh->tags, &st->metadata);
    demux_add_sh_stream(demuxer, sh);
}

// The one PCM stream whose seeks may be snapped to whole packets.
static void consider_pcm_hack(lavf_state *priv, AVStream *st, sh_stream *sh)
{
    const char *codec = sh->codec->codec;
    AVCodecParameters *par = st->codecpar;
    if (!codec || strncmp(codec, "pcm_", 4) || !par->block_align || priv->pcm_hack_disabled ||
        !priv->opts->hacks || priv->hack.no_pcm_seek_hack || st->time_base.num != 1 ||
        st->time_base.den != par->sample_rate)
        return;
    if (priv->pcm_hack_stream) {
        priv->pcm_hack_disabled = true;
        priv->pcm_hack_stream = nullptr;
    } else {
        priv->pcm_hack_stream = st;
    }
}

void lavf_add_new_streams(demuxer *demuxer)
{
    lavf_state *priv = (lavf_state *)demuxer->priv;
    while (priv->num_streams < (int)priv->avfc->nb_streams) {
        AVStream *st = priv->avfc->streams[priv->num_streams];
        sh_stream *sh = nullptr;
        switch (st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO: sh = export_video(demuxer, priv, st); break;
        case AVMEDIA_TYPE_AUDIO: sh = export_audio(demuxer, priv, st); break;
        case AVMEDIA_TYPE_SUBTITLE: sh = export_sub(demuxer, priv, st); break;
        case AVMEDIA_TYPE_ATTACHMENT: {
            AVDictionaryEntry *mt = av_dict_get(st->metadata, "mimetype", nullptr, 0);
            AVDictionaryEntry *fn = av_dict_get(st->metadata, "filename", nullptr, 0);
            if (mt)
                demuxer_add_attachment(demuxer, fn ? fn->value : nullptr, mt->value, st->codecpar->extradata,
                                       st->codecpar->extradata_size);
            break;
        }
        default: break;
        }
        lavf_stream_entry entry = {.sh = sh, .last_key_pts = QV_NOPTS_VALUE, .highest_pts = QV_NOPTS_VALUE, .ts_offset = 0,
                                   .next_pts = QV_NOPTS_VALUE};
        QV_TARRAY_APPEND(priv, priv->streams, priv->num_streams, entry);
        if (sh) {
            set_stream_fields(demuxer, priv, st, sh);
            consider_pcm_hack(priv, st, sh);
        }
    }
    demux_lavf_switched_tracks(demuxer);
}

void demux_lavf_switched_tracks(demuxer *demuxer)
{
    lavf_state *priv = (lavf_state *)demuxer->priv;
    for (int n = 0; n < priv->num_streams; n++) {
        sh_stream *sh = priv->streams[n].sh;
        bool on = sh && demux_stream_is_selected(sh) && !sh->attached_picture;
        priv->avfc->streams[n]->discard = on ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}
