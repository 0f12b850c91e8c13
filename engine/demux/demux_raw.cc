// Headerless audio and video: every fact about the data comes from the
// option groups "demuxer-rawaudio" and "demuxer-rawvideo", and the byte
// stream is read as a sequence of fixed-size frames.
#include <float.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/macros.h>
}

#include "audio/chmap.h"
#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/codec_tags.h"
#include "demux/demux.h"
#include "demux/demux_raw.h"
#include "demux/packet.h"
#include "misc/qv_assert.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "options/tables/rows.h"
#include "stream/stream.h"
#include "ta/ta.h"
#include "video/img_format.h"

extern const struct demuxer_desc demuxer_desc_rawaudio;
extern const struct demuxer_desc demuxer_desc_rawvideo;

// A PCM sample format as the "format" choice stores it: bit 0 signed, bit 1
// floating point, bit 2 big-endian, bits 3 and up the bits per sample.
#define PCM_FMT(bits, sign, fl, be) (((bits) << 3) | ((sign) ? 1 : 0) | ((fl) ? 2 : 0) | ((be) ? 4 : 0))
#define PCM_SIGNED(f) ((f) & 1)
#define PCM_FLOAT(f) (((f) >> 1) & 1)
#define PCM_BE(f) (((f) >> 2) & 1)
#define PCM_BITS(f) ((f) >> 3)

struct demux_rawaudio_opts {
    struct m_channel_list channels;
    int samplerate;
    int aformat;
};

struct demux_rawvideo_opts {
    int width;
    int height;
    int vformat;
    int qvformat;
    char *codec;
    float fps;
    int imgsize;
};

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT demux_rawaudio_opts

OPT_CHOICES(pcm_choices, {"u8", PCM_FMT(8, 0, 0, 0)}, {"s8", PCM_FMT(8, 1, 0, 0)},
            {"u16le", PCM_FMT(16, 0, 0, 0)}, {"u16be", PCM_FMT(16, 0, 0, 1)}, {"s16le", PCM_FMT(16, 1, 0, 0)},
            {"s16be", PCM_FMT(16, 1, 0, 1)}, {"u24le", PCM_FMT(24, 0, 0, 0)}, {"u24be", PCM_FMT(24, 0, 0, 1)},
            {"s24le", PCM_FMT(24, 1, 0, 0)}, {"s24be", PCM_FMT(24, 1, 0, 1)}, {"u32le", PCM_FMT(32, 0, 0, 0)},
            {"u32be", PCM_FMT(32, 0, 0, 1)}, {"s32le", PCM_FMT(32, 1, 0, 0)}, {"s32be", PCM_FMT(32, 1, 0, 1)},
            {"floatle", PCM_FMT(32, 0, 1, 0)}, {"floatbe", PCM_FMT(32, 0, 1, 1)},
            {"doublele", PCM_FMT(64, 0, 1, 0)}, {"doublebe", PCM_FMT(64, 0, 1, 1)},
            {"u16", PCM_FMT(16, 0, 0, 0)}, {"s16", PCM_FMT(16, 1, 0, 0)}, {"u24", PCM_FMT(24, 0, 0, 0)},
            {"s24", PCM_FMT(24, 1, 0, 0)}, {"u32", PCM_FMT(32, 0, 0, 0)}, {"s32", PCM_FMT(32, 1, 0, 0)},
            {"float", PCM_FMT(32, 0, 1, 0)}, {"double", PCM_FMT(64, 0, 1, 0)});

static const struct m_option demux_rawaudio_rows[] = {
    {OPT("channels", channels, 0, channels)},
    {OPT("rate", int, 0, samplerate), OPT_RANGE(1000, 384000)},
    {OPT("format", choice, 0, aformat), .priv = pcm_choices},
    {},
};

// Front left and front right: the speaker ids are libavutil's channel bits.
static struct qv_chmap stereo_map = {2, {0, 1}};

static const struct demux_rawaudio_opts demux_rawaudio_defaults = {
    .channels = {.set = true, .auto_safe = false, .chmaps = &stereo_map, .num_chmaps = 1},
    .samplerate = 44100,
    .aformat = PCM_FMT(16, 1, 0, 0),
};

const struct m_sub_options demux_rawaudio_conf = {
    .opts = demux_rawaudio_rows,
    .size = sizeof(struct demux_rawaudio_opts),
    .defaults = &demux_rawaudio_defaults,
    .change_flags = UPDATE_DEMUXER,
};

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT demux_rawvideo_opts

static const struct m_option demux_rawvideo_rows[] = {
    {OPT("w", int, 0, width), OPT_RANGE(1, 8192)},
    {OPT("h", int, 0, height), OPT_RANGE(1, 8192)},
    {OPT("format", fourcc, 0, vformat)},
    {OPT("qv-format", imgfmt, 0, qvformat)},
    {OPT("codec", string, 0, codec)},
    {OPT("fps", float, 0, fps), OPT_RANGE(0.001, 1000)},
    {OPT("size", int, 0, imgsize), OPT_RANGE(1, 268435456)},
    {},
};

static const struct demux_rawvideo_opts demux_rawvideo_defaults = {
    .width = 1280,
    .height = 720,
    .vformat = (int)MKTAG('I', '4', '2', '0'),
    .fps = 25,
};

const struct m_sub_options demux_rawvideo_conf = {
    .opts = demux_rawvideo_rows,
    .size = sizeof(struct demux_rawvideo_opts),
    .defaults = &demux_rawvideo_defaults,
};

struct raw_state {
    struct sh_stream *sh;
    int frame_size;
    int read_frames;
    double frame_rate;
};

static bool level_accepted(enum demux_check check)
{
    return check == DEMUX_LEVEL_FORCE || check == DEMUX_LEVEL_REQUEST;
}

static void *opts_snapshot(struct demuxer *demuxer, const struct m_sub_options *group)
{
    return m_config_cache_alloc(demuxer, demuxer->global, group)->opts;
}

// Fills the state; the duration follows from a known stream size.
static int finish_open(struct demuxer *demuxer, sh_stream *sh, int frame_size, int read_frames, double rate)
{
    raw_state *p = ta_xnew(demuxer, raw_state);
    *p = {.sh = sh, .frame_size = frame_size, .read_frames = read_frames, .frame_rate = rate};
    demuxer->priv = p;
    int64_t size = stream_get_size(demuxer->stream);
    if (size >= 0)
        demuxer->duration = (size / p->frame_size) / p->frame_rate;
    return 0;
}

static int demux_rawaudio_open(struct demuxer *demuxer, enum demux_check check)
{
    demux_rawaudio_opts *opts = (demux_rawaudio_opts *)opts_snapshot(demuxer, &demux_rawaudio_conf);
    if (!level_accepted(check))
        return -1;
    if (opts->channels.num_chmaps != 1) {
        QV_ERR(demuxer->log, "Invalid channels option given.\n");
        return -1;
    }
    sh_stream *sh = demux_alloc_sh_stream(SH_AUDIO);
    qv_codec_params *c = sh->codec;
    c->channels = opts->channels.chmaps[0];
    c->channels_forced = true;
    c->samplerate = opts->samplerate;
    c->native_tb.num = 1;
    c->native_tb.den = opts->samplerate;
    int f = opts->aformat;
    qv_set_pcm_codec(c, PCM_SIGNED(f), PCM_FLOAT(f), PCM_BITS(f), PCM_BE(f));
    demux_add_sh_stream(demuxer, sh);
    int frame_size = (PCM_BITS(f) + 7) / 8 * c->channels.num;
    return finish_open(demuxer, sh, frame_size, opts->samplerate / 8, opts->samplerate);
}

// Bytes of one picture of an engine image format.
static int imgfmt_picture_size(int imgfmt, int w, int h)
{
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(imgfmt);
    int64_t size = 0;
    for (int p = 0; p < desc.num_planes; p++)
        size += ((int64_t)(w >> desc.xs[p]) * (h >> desc.ys[p]) * desc.bpp[p] + 7) / 8;
    return (int)size;
}

// Bits per pixel of the FourCCs whose picture size is known; 0 otherwise.
static int fourcc_bits(uint32_t fourcc)
{
    switch (fourcc) {
    case MKTAG('I', '4', '2', '0'):
    case MKTAG('I', 'Y', 'U', 'V'):
    case MKTAG('Y', 'V', '1', '2'):
        return 12;
    case MKTAG('U', 'Y', 'V', 'Y'):
    case MKTAG('Y', 'U', 'Y', '2'):
        return 16;
    default:
        return 0;
    }
}

// Parameters for libavcodec's raw video decoder; allocation failure is fatal.
static void free_codecpar(void *p)
{
    avcodec_parameters_free(&((qv_codec_params *)p)->lav_codecpar);
}

static void set_raw_codecpar(qv_codec_params *c, int imgfmt, int w, int h)
{
    AVCodecParameters *par = avcodec_parameters_alloc();
    qv_assert(par);
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = qv_codec_to_av_codec_id(c->codec);
    par->format = imgfmt2pixfmt(imgfmt);
    par->width = w;
    par->height = h;
    c->lav_codecpar = par;
    ta_set_destructor(c, free_codecpar);
}

static int demux_rawvideo_open(struct demuxer *demuxer, enum demux_check check)
{
    demux_rawvideo_opts *opts = (demux_rawvideo_opts *)opts_snapshot(demuxer, &demux_rawvideo_conf);
    if (!level_accepted(check))
        return -1;
    int w = opts->width, h = opts->height;
    if (!w || !h) {
        QV_ERR(demuxer->log, "rawvideo: width or height not specified!\n");
        return -1;
    }
    const char *decoder = "rawvideo";
    int imgfmt = opts->qvformat;
    int size = opts->imgsize;
    if (imgfmt && !(qv_imgfmt_get_desc(imgfmt).flags & QV_FMTFLAG_HW)) {
        if (!size)
            size = imgfmt_picture_size(imgfmt, w, h);
    } else {
        imgfmt = 0;
        if (opts->codec && opts->codec[0])
            decoder = opts->codec;
    }
    if (!size) {
        int bpp = fourcc_bits((uint32_t)opts->vformat);
        if (!bpp) {
            QV_ERR(demuxer->log, "rawvideo: img size not specified and unknown format!\n");
            return -1;
        }
        size = (int)((int64_t)w * h * bpp / 8);
    }
    sh_stream *sh = demux_alloc_sh_stream(SH_VIDEO);
    qv_codec_params *c = sh->codec;
    c->codec = ta_xstrdup(c, decoder);
    c->codec_tag = (uint32_t)opts->vformat;
    c->fps = opts->fps;
    c->reliable_fps = true;
    c->disp_w = w;
    c->disp_h = h;
    if (imgfmt)
        set_raw_codecpar(c, imgfmt, w, h);
    demux_add_sh_stream(demuxer, sh);
    return finish_open(demuxer, sh, size, 1, opts->fps);
}

static bool raw_read_packet(struct demuxer *demuxer, struct demux_packet **pkt)
{
    raw_state *p = (raw_state *)demuxer->priv;
    stream *s = demuxer->stream;
    if (s->eof)
        return false;
    demux_packet *dp = new_demux_packet(demuxer->packet_pool, (size_t)p->frame_size * p->read_frames);
    if (!dp) {
        QV_ERR(demuxer->log, "Can't read packet.\n");
        return true;
    }
    dp->keyframe = true;
    dp->pos = stream_tell(s);
    dp->pts = (dp->pos / p->frame_size) / p->frame_rate;
    int len = stream_read(s, dp->buffer, (int)dp->len);
    demux_packet_shorten(dp, len < 0 ? 0 : len);
    dp->stream = p->sh->index;
    *pkt = dp;
    return true;
}

static void raw_seek(struct demuxer *demuxer, double seek_pts, int flags)
{
    raw_state *p = (raw_state *)demuxer->priv;
    stream *s = demuxer->stream;
    int64_t end = stream_get_size(s);
    int64_t frame = (int64_t)(seek_pts * p->frame_rate) / p->read_frames * p->read_frames;
    int64_t pos = frame * p->frame_size;
    if (flags & DEMUX_SEEK_FRACTION)
        pos = (int64_t)(seek_pts * end);
    if (pos < 0)
        pos = 0;
    if (end > 0 && pos > end)
        pos = end;
    stream_seek(s, pos / p->frame_size * p->frame_size);
}

const struct demuxer_desc demuxer_desc_rawaudio = {
    .name = "rawaudio",
    .desc = "Uncompressed audio",
    .open = demux_rawaudio_open,
    .read_packet = raw_read_packet,
    .seek = raw_seek,
};

const struct demuxer_desc demuxer_desc_rawvideo = {
    .name = "rawvideo",
    .desc = "Uncompressed video",
    .open = demux_rawvideo_open,
    .read_packet = raw_read_packet,
    .seek = raw_seek,
};
