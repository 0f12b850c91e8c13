// Codec names from container tags, PCM descriptions and MIME types.
#include "demux/codec_tags.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
}

#include "audio/chmap.h"
#include "common/av_common.h"
#include "common/common.h"
#include "demux/stheader.h"
#include "ta/ta.h"

// WAVE_FORMAT_EXTENSIBLE and the two plain PCM tags.
#define WAVE_TAG_EXTENSIBLE 0xFFFE
#define WAVE_TAG_PCM 0x0001
#define WAVE_TAG_IEEE_FLOAT 0x0003
// Bytes of the WAVEFORMATEXTENSIBLE tail: valid bits (2), channel mask (4)
// and the sub-format GUID (16).
#define WAVE_EXT_SIZE 22

// Sub-format bases whose first four bytes carry a plain WAVE tag; bytes
// 4..15 are compared.
static const uint8_t guid_ext_base[][16] = {
    {0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71},
    {0, 0, 0, 0, 0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00},
};

struct guid_codec {
    uint8_t guid[16];
    const char *codec;
};

static const guid_codec guid_ext_other[] = {
    {{0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}, "ac3"},
    {{0x82, 0xEC, 0x1F, 0x6A, 0xCA, 0xDB, 0x19, 0x45, 0xBD, 0xE7, 0x56, 0xD3, 0xB3, 0xEF, 0x98, 0x1D}, "adpcm_agm"},
    {{0xBF, 0xAA, 0x23, 0xE9, 0x58, 0xCB, 0x71, 0x44, 0xA1, 0x19, 0xFF, 0xFA, 0x01, 0xE4, 0xCE, 0x62}, "atrac3p"},
    {{0xD2, 0x42, 0xE1, 0x47, 0xBA, 0x36, 0x8D, 0x4D, 0x88, 0xFC, 0x61, 0x65, 0x4F, 0x8C, 0x83, 0x6C}, "atrac9"},
    {{0x3A, 0xC1, 0xFA, 0x38, 0x81, 0x1D, 0x43, 0x61, 0xA4, 0x0D, 0xCE, 0x53, 0xCA, 0x60, 0x7C, 0xD1}, "dfpwm"},
    {{0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD}, "eac3"},
    {{0x2B, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}, "mp2"},
};

struct mime_codec {
    const char *mime;
    const char *codec;
};

static const mime_codec mimetype_to_codec[] = {
    {"image/apng", "apng"}, {"image/avif", "av1"},     {"image/bmp", "bmp"},
    {"image/gif", "gif"},   {"image/jpeg", "mjpeg"},   {"image/jxl", "jpegxl"},
    {"image/png", "png"},   {"image/tiff", "tiff"},    {"image/webp", "webp"},
};

static const char *lookup_tag(enum stream_type type, uint32_t tag)
{
    const AVCodecTag *audio_tables[] = {avformat_get_riff_audio_tags(), avformat_get_mov_audio_tags(), nullptr};
    const AVCodecTag *video_tables[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr};
    const AVCodecTag *const *tables = type == SH_AUDIO ? audio_tables : type == SH_VIDEO ? video_tables : nullptr;
    if (!tables)
        return nullptr;
    enum AVCodecID id = av_codec_get_id(tables, tag);
    return id == AV_CODEC_ID_NONE ? nullptr : qv_codec_from_av_codec_id(id);
}

// Reads the extensible tail at the start of the extradata.
static void parse_wave_extensible(qv_codec_params *c)
{
    const uint8_t *p = c->extradata;
    int valid_bits = AV_RL16(p);
    if (valid_bits)
        c->bits_per_coded_sample = valid_bits;
    qv_chmap map;
    qv_chmap_from_lavc(&map, AV_RL32(p + 2));
    if (map.num == c->channels.num)
        c->channels = map;
    const uint8_t *guid = p + 6;
    for (const auto &base : guid_ext_base) {
        if (!memcmp(guid + 4, base + 4, 12)) {
            c->codec_tag = AV_RL32(guid);
            qv_codec_name_store(&c->codec, lookup_tag(c->type, c->codec_tag));
            break;
        }
    }
    if (c->codec_tag == WAVE_TAG_EXTENSIBLE) {
        for (const guid_codec &g : guid_ext_other) {
            if (!memcmp(guid, g.guid, 16)) {
                qv_codec_name_store(&c->codec, g.codec);
                c->codec_tag = qv_codec_to_av_codec_id(g.codec);
                break;
            }
        }
    }
    c->extradata += WAVE_EXT_SIZE;
    c->extradata_size -= WAVE_EXT_SIZE;
}

static int round_up_8(int bits)
{
    return (bits + 7) / 8 * 8;
}

void qv_set_codec_from_tag(qv_codec_params *c)
{
    qv_codec_name_store(&c->codec, lookup_tag(c->type, c->codec_tag));
    if (c->type != SH_AUDIO)
        return;
    if (c->codec_tag == WAVE_TAG_EXTENSIBLE && c->extradata && c->extradata_size >= WAVE_EXT_SIZE)
        parse_wave_extensible(c);
    int bits = c->bits_per_coded_sample;
    if (!bits)
        return;
    char name[64] = "";
    if ((c->codec_tag == 0 || c->codec_tag == WAVE_TAG_PCM) && bits <= 32) {
        snprintf(name, sizeof(name), "pcm_%s%d%s", bits > 8 ? "s" : "u", round_up_8(bits), bits > 8 ? "le" : "");
    } else if (c->codec_tag == WAVE_TAG_IEEE_FLOAT) {
        snprintf(name, sizeof(name), "pcm_f%dle", bits == 64 ? 64 : 32);
    }
    if (name[0])
        qv_codec_name_store(&c->codec, ta_xstrdup(c, name));
}

void qv_set_pcm_codec(qv_codec_params *c, bool sign, bool is_float, int bits, bool is_be)
{
    char name[64];
    snprintf(name, sizeof(name), "pcm_%s%d%s", is_float ? "f" : sign ? "s" : "u", bits,
             bits == 8 ? "" : is_be ? "be" : "le");
    qv_codec_name_store(&c->codec, ta_xstrdup(c, name));
}

const char *qv_map_mimetype_to_video_codec(const char *mimetype)
{
    if (!mimetype)
        return nullptr;
    for (const mime_codec &m : mimetype_to_codec) {
        if (!strcasecmp(m.mime, mimetype))
            return m.codec;
    }
    return nullptr;
}
