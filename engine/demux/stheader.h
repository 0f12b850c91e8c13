// Elementary streams of a demuxed source and their codec descriptions.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "audio/chmap.h"
#include "video/csputils.h"

struct AVCodecParameters;
struct demux_packet;
struct qv_tags;
struct replaygain_values;
struct stream_reader;

enum stream_type {
    SH_VIDEO = 0,
    SH_AUDIO = 1,
    SH_SUB = 2,
    SH_TYPE_COUNT,
};

// What a decoder needs to know about a stream. The five name strings are
// read and written atomically (qv_codec_name_load/_store): decoders fill
// decoder and decoder_desc while other threads read them.
struct qv_codec_params {
    enum stream_type type;
    const char *codec;        // codec name; "" once the stream is added when the demuxer set none
    const char *codec_desc;
    const char *codec_profile;
    const char *decoder;
    const char *decoder_desc;
    uint32_t codec_tag;       // container fourcc
    unsigned char *extradata;
    int extradata_size;
    struct AVCodecParameters *lav_codecpar; // owned copy for streams from libavformat
    struct {
        int num, den;
    } native_tb;              // container time base
    int samplerate;
    struct qv_chmap channels;
    bool channels_forced;     // the decoder keeps this layout
    int bitrate;
    int bits_per_coded_sample;
    int block_align;
    struct replaygain_values *replaygain; // owned by the demuxer's shared state
    double fps;
    bool reliable_fps;
    int disp_w, disp_h;       // display size
    int rotate;               // degrees
    struct {
        int left, top, right, bottom;
    } crop;
    bool dovi;
    uint8_t dv_profile, dv_level;
    const char *format_name;  // pixel or sample format name

    // Video properties the container states; the decoder wrapper applies
    // them to the decoded pictures where the bitstream leaves them unset.
    int par_w, par_h;         // pixel aspect; 0 when the container gives none
    int stereo_mode;          // qv_stereo3d_mode
    qv_color_space color;
    qv_color_repr repr;
    qv_chroma_location chroma_location;
    // Video for Windows timestamps: decode-order times (dts) only, so the
    // decoder's reorder delay shifts them.
    bool avi_timestamps;
    // The stream's first packet, for decoders that want to see it while
    // opening (H.264); owned by the demuxer.
    struct demux_packet *first_packet;
};

static inline const char *qv_codec_name_load(const char *const *field)
{
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

static inline void qv_codec_name_store(const char **field, const char *value)
{
    __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

struct sh_stream {
    enum stream_type type;
    int index;        // position in the demuxer's stream list; -1 until added
    int demuxer_id;   // container's stream id; -1 when none
    int ff_index;     // libavformat stream index or equivalent
    struct qv_codec_params *codec;
    char *title, *lang;
    bool is_default, is_forced, is_dependent, is_visual_impaired, is_hearing_impaired;
    bool is_image;        // a video stream that is a picture
    bool is_still_image;  // a video stream of still pictures
    int hls_bitrate;
    int program_id;       // -1 when none
    struct qv_tags *tags;
    bool missing_timestamps;
    double seek_preroll;  // seconds decoded before a seek target
    struct demux_packet *attached_picture; // cover art, delivered once
    struct stream_reader *ds;              // the front end's state; null until added
};

// A new stream of the type, not yet added to a demuxer.
struct sh_stream *demux_alloc_sh_stream(enum stream_type type);
const char *stream_type_name(enum stream_type type);
