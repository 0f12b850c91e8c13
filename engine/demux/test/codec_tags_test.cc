// Codec names from RIFF and QuickTime tags (with WAVEFORMATEXTENSIBLE
// headers), PCM descriptions and image MIME types, as tables of cases.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "demux/codec_tags.h"
#include "demux/stheader.h"
#include "ta/ta.h"

namespace {

struct Params {
    qv_codec_params *c = ta_xnew(nullptr, qv_codec_params);
    ~Params() { ta_free(c); }
};

const char *name_or_none(const char *name)
{
    return name ? name : "(none)";
}

// A WAVEFORMATEXTENSIBLE tail: valid bits, channel mask, sub-format GUID.
std::vector<unsigned char> wave_ext(int valid_bits, uint32_t mask, const unsigned char guid[16], int extra = 0)
{
    std::vector<unsigned char> v(22 + extra, 0xAB);
    v[0] = (unsigned char)valid_bits;
    v[1] = (unsigned char)(valid_bits >> 8);
    for (int n = 0; n < 4; n++)
        v[2 + n] = (unsigned char)(mask >> (8 * n));
    memcpy(v.data() + 6, guid, 16);
    return v;
}

// The standard sub-format base carrying a WAVE tag in its first bytes.
void base_guid(unsigned char out[16], uint16_t tag, bool second_base = false)
{
    static const unsigned char b1[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    static const unsigned char b2[12] = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00};
    out[0] = tag & 0xff;
    out[1] = tag >> 8;
    out[2] = out[3] = 0;
    memcpy(out + 4, second_base ? b2 : b1, 12);
}

} // namespace

TEST(CodecTags, TagsAndPcmBitsNameTheCodec)
{
    struct Case {
        enum stream_type type;
        uint32_t tag;
        int bits;
        const char *codec;
    } cases[] = {
        {SH_VIDEO, MKTAG('a', 'v', 'c', '1'), 0, "h264"},
        {SH_VIDEO, MKTAG('H', '2', '6', '4'), 0, "h264"},
        {SH_VIDEO, MKTAG('h', 'v', 'c', '1'), 0, "hevc"},
        {SH_VIDEO, MKTAG('X', 'V', 'I', 'D'), 0, "mpeg4"},
        {SH_VIDEO, MKTAG('M', 'J', 'P', 'G'), 0, "mjpeg"},
        {SH_VIDEO, MKTAG('z', 'z', 'z', 'z'), 0, nullptr},
        {SH_AUDIO, 0x0055, 0, "mp3"},
        {SH_AUDIO, 0x00FF, 0, "aac"},
        {SH_AUDIO, MKTAG('m', 'p', '4', 'a'), 0, "aac"},
        {SH_AUDIO, 0x2000, 0, "ac3"},
        {SH_AUDIO, 0x0001, 24, "pcm_s24le"},
        {SH_AUDIO, 0x0001, 12, "pcm_s16le"},
        {SH_AUDIO, 0x0001, 8, "pcm_u8"},
        {SH_AUDIO, 0x0001, 40, "pcm_s16le"}, // too wide: the looked-up name stays
        {SH_AUDIO, 0x0000, 32, "pcm_s32le"},
        {SH_AUDIO, 0x0003, 16, "pcm_f32le"},
        {SH_AUDIO, 0x0003, 64, "pcm_f64le"},
        {SH_AUDIO, 0x0055, 16, "mp3"},
        {SH_SUB, MKTAG('a', 'v', 'c', '1'), 0, nullptr},
    };
    for (const Case &c : cases) {
        Params p;
        p.c->type = c.type;
        p.c->codec_tag = c.tag;
        p.c->bits_per_coded_sample = c.bits;
        qv_set_codec_from_tag(p.c);
        EXPECT_STREQ(name_or_none(p.c->codec), name_or_none(c.codec)) << std::hex << c.tag << " bits " << c.bits;
    }
}

TEST(CodecTags, ExtensibleWaveHeaders)
{
    unsigned char float_base[16], mp3_second[16], unknown[16] = {1, 2, 3};
    base_guid(float_base, 0x0003);
    base_guid(mp3_second, 0x0055, true);
    const unsigned char ac3[16] = {0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                   0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
    const unsigned char eac3[16] = {0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42,
                                    0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B, 0xDD};
    struct Case {
        const char *what;
        std::vector<unsigned char> extradata;
        int channels;
        const char *codec;
        uint32_t tag;
        int bits;
        int channels_after;
        int extradata_after;
    } cases[] = {
        {"float base", wave_ext(32, 0x3, float_base), 2, "pcm_f32le", 3, 32, 2, 0},
        {"float base, trailing bytes", wave_ext(32, 0x3, float_base, 5), 2, "pcm_f32le", 3, 32, 2, 5},
        {"second base", wave_ext(0, 0x4, mp3_second), 1, "mp3", 0x55, 0, 1, 0},
        {"ac3 guid", wave_ext(16, 0x3F, ac3), 6, "ac3", AV_CODEC_ID_AC3, 16, 6, 0},
        {"eac3 guid", wave_ext(0, 0x3, eac3), 2, "eac3", AV_CODEC_ID_EAC3, 0, 2, 0},
        // libavformat's RIFF table names the extensible tag itself (DFPWM).
        {"unknown guid", wave_ext(0, 0x3, unknown), 2, "dfpwm", 0xFFFE, 0, 2, 0},
        {"mask of another count", wave_ext(24, 0x3F, float_base), 2, "pcm_f32le", 3, 24, 2, 0},
    };
    for (Case &c : cases) {
        Params p;
        p.c->type = SH_AUDIO;
        p.c->codec_tag = 0xFFFE;
        p.c->extradata = c.extradata.data();
        p.c->extradata_size = (int)c.extradata.size();
        p.c->channels.num = (uint8_t)c.channels;
        for (int n = 0; n < c.channels; n++)
            p.c->channels.speaker[n] = 64; // unpositioned until the mask says otherwise
        qv_set_codec_from_tag(p.c);
        EXPECT_STREQ(name_or_none(p.c->codec), name_or_none(c.codec)) << c.what;
        EXPECT_EQ(p.c->codec_tag, c.tag) << c.what;
        EXPECT_EQ(p.c->bits_per_coded_sample, c.bits) << c.what;
        EXPECT_EQ(p.c->channels.num, c.channels_after) << c.what;
        EXPECT_EQ(p.c->extradata_size, c.extradata_after) << c.what;
        EXPECT_EQ(p.c->extradata, c.extradata.data() + 22) << c.what;
    }
    // The mask names the speakers when its count fits.
    Params p;
    std::vector<unsigned char> ext = wave_ext(16, AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT, float_base);
    p.c->type = SH_AUDIO;
    p.c->codec_tag = 0xFFFE;
    p.c->extradata = ext.data();
    p.c->extradata_size = (int)ext.size();
    p.c->channels.num = 2;
    p.c->channels.speaker[0] = p.c->channels.speaker[1] = 64;
    qv_set_codec_from_tag(p.c);
    EXPECT_EQ(p.c->channels.speaker[0], 0);
    EXPECT_EQ(p.c->channels.speaker[1], 1);
    // Too short for the tail: nothing is parsed.
    Params shortp;
    unsigned char few[10] = {};
    shortp.c->type = SH_AUDIO;
    shortp.c->codec_tag = 0xFFFE;
    shortp.c->extradata = few;
    shortp.c->extradata_size = 10;
    qv_set_codec_from_tag(shortp.c);
    EXPECT_EQ(shortp.c->extradata_size, 10);
    EXPECT_EQ(shortp.c->codec_tag, 0xFFFEu);
}

TEST(CodecTags, PcmNamesAndMimeTypes)
{
    struct Pcm {
        bool sign, is_float;
        int bits;
        bool be;
        const char *codec;
    } pcm[] = {
        {true, false, 8, false, "pcm_s8"},    {false, false, 8, true, "pcm_u8"},
        {true, false, 16, false, "pcm_s16le"}, {true, false, 24, true, "pcm_s24be"},
        {false, false, 32, false, "pcm_u32le"}, {true, true, 32, true, "pcm_f32be"},
        {false, true, 64, false, "pcm_f64le"},
    };
    for (const Pcm &c : pcm) {
        Params p;
        qv_set_pcm_codec(p.c, c.sign, c.is_float, c.bits, c.be);
        EXPECT_STREQ(p.c->codec, c.codec);
        // Every name is one libavcodec knows.
        EXPECT_NE(avcodec_descriptor_get_by_name(p.c->codec), nullptr) << c.codec;
    }
    struct Mime {
        const char *type, *codec;
    } mime[] = {
        {"image/png", "png"},   {"IMAGE/PNG", "png"},   {"image/jpeg", "mjpeg"}, {"image/apng", "apng"},
        {"image/avif", "av1"},  {"image/jxl", "jpegxl"}, {"image/WebP", "webp"},  {"image/x-icon", nullptr},
        {"text/plain", nullptr}, {nullptr, nullptr},
    };
    for (const Mime &m : mime)
        EXPECT_STREQ(name_or_none(qv_map_mimetype_to_video_codec(m.type)), name_or_none(m.codec))
            << name_or_none(m.type);
}
