// The Matroska demuxer's private state, shared by its files: opening and
// header elements, track codec setup, block reading and seeking.
#pragma once

#include <limits.h>
#include <math.h>
#include <stdbool.h>
#include <stdint.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/dovi_meta.h>
}

#include "demux/demux.h"
#include "demux/ebml.h"
#include "video/csputils.h"

struct stream;

struct mkv_options {
    int subtitle_preroll;
    double subtitle_preroll_secs;
    double subtitle_preroll_secs_index;
    int probe_duration;
    bool probe_start_time;
    bool crop_compat;
};
extern const struct m_sub_options demux_mkv_conf;

struct matroska_uid {
    unsigned char segment[16];
    uint64_t edition;
};

struct ordered_chapter {
    uint64_t start, end;
    bool has_segment_uid;
    struct matroska_uid uid;
    char *name;
};

struct mkv_encoding {
    uint64_t order, type, scope, comp_algo;
    uint8_t *comp_settings;
    int comp_settings_len;
};

struct mkv_track_info {
    unsigned int tnum;
    uint64_t uid;
    char *name;
    struct sh_stream *stream;
    char *codec_id;
    char *language;
    int type;

    uint32_t v_width, v_height, v_dwidth, v_dheight;
    bool v_dwidth_set, v_dheight_set;
    double v_frate;
    uint32_t colorspace;
    int stereo_mode;
    qv_color_repr repr;
    qv_color_space color;
    qv_chroma_location chroma_location;
    uint32_t v_crop_top, v_crop_left, v_crop_right, v_crop_bottom;
    float v_projection_pose_yaw, v_projection_pose_pitch, v_projection_pose_roll;

    uint32_t a_channels, a_bps;
    float a_sfreq, a_osfreq;

    double default_duration;
    double codec_delay;

    bool flag_default, flag_forced, flag_visual_impaired, flag_hearing_impaired;

    unsigned char *private_data;
    unsigned int private_size;

    struct mkv_encoding *encodings;
    int num_encodings;
    // Encrypted, or compressed in a way this demuxer cannot undo: no stream.
    bool unusable;

    AVDOVIDecoderConfigurationRecord *dovi_config;
    size_t dovi_config_size;

    bool parse;
    int64_t parse_timebase;
    AVCodecParserContext *av_parser;
    AVCodecContext *av_parser_codec;

    bool require_keyframes;
    // Video for Windows timestamps: pts and dts change places.
    bool avi_timestamps;

    // RealAudio deinterleaving.
    uint32_t coded_framesize;
    uint16_t sub_packet_h, audiopk_size, sub_packet_size;
    uint8_t *audio_buf;
    double *audio_timestamp;
    int sub_packet_cnt;
    double ra_pts;

    void *scratch;
    int64_t last_index_entry;
};

struct mkv_index_entry {
    int tnum;
    int64_t timecode, duration;
    uint64_t filepos;
};

struct mkv_header_element {
    uint32_t id;
    int64_t pos;
    bool parsed;
};

#define MAX_NUM_LACES 256

struct mkv_block {
    uint64_t duration, discardpadding;
    bool simple, keyframe, duration_known;
    int64_t timecode;
    struct mkv_track_info *track;
    int64_t filepos;
    AVBufferRef *laces[MAX_NUM_LACES];
    int num_laces;
    struct ebml_block_additions *additions;
};

struct mkv_demuxer_state {
    struct mkv_options opts;
    int64_t segment_start, segment_end;
    double duration;

    struct mkv_track_info **tracks;
    int num_tracks;

    struct ebml_tags *tags;

    int64_t tc_scale, cluster_tc;
    int64_t cluster_start;
    uint64_t cluster_end;

    struct mkv_index_entry *indexes;
    size_t num_indexes;
    bool index_complete;

    int edition_id;

    struct mkv_header_element *headers;
    int num_headers;

    int64_t skip_to_timecode;
    bool v_skip_to_keyframe, a_skip_to_keyframe;
    int a_skip_preroll;
    int subtitle_preroll;
    bool index_has_durations;

    bool eof_warned;
    bool keyframe_warning;

    struct mkv_block *blocks;
    int num_blocks;

    struct demux_packet **packets;
    int num_packets;

    bool is_webm_init;

    // The most bytes one block may decompress to.
    int64_t decode_limit;
};

// Arithmetic on numbers from the file, which may be anything: saturating
// products and sums of times, and float-to-integer conversions that clamp
// (NaN gives 0) instead of overflowing.
static inline int64_t mkv_sat_mul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
}
static inline int64_t mkv_sat_add(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return r;
}
static inline int64_t mkv_sat_sub(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b > 0 ? INT64_MIN : INT64_MAX;
    return r;
}
static inline int mkv_to_int(double v)
{
    if (isnan(v))
        return 0;
    return v >= INT_MAX ? INT_MAX : v <= INT_MIN ? INT_MIN : (int)v;
}
static inline int64_t mkv_to_i64(double v)
{
    if (isnan(v))
        return 0;
    return v >= 0x1p63 ? INT64_MAX : v <= -0x1p63 ? INT64_MIN : (int64_t)v;
}
static inline uint64_t mkv_to_u64(double v)
{
    if (!(v > 0))
        return 0;
    return v >= 0x1p64 ? UINT64_MAX : (uint64_t)v;
}

// demux_mkv.cc
int read_header_element(struct demuxer *demuxer, uint32_t id, int64_t start_filepos);
int read_deferred_cues(struct demuxer *demuxer);
extern const struct demuxer_desc demuxer_desc_matroska;

// demux_mkv_header.cc: one top-level element each, after its ID.
int demux_mkv_read_info(struct demuxer *demuxer);
int demux_mkv_read_tracks(struct demuxer *demuxer);
int demux_mkv_read_chapters(struct demuxer *demuxer);
int demux_mkv_read_attachments(struct demuxer *demuxer);
int demux_mkv_read_tags(struct demuxer *demuxer);
int demux_mkv_read_cues(struct demuxer *demuxer);
int demux_mkv_read_seekhead(struct demuxer *demuxer);
struct mkv_header_element *get_header_element(struct mkv_demuxer_state *mkv_d, uint32_t id, int64_t element_filepos);
void process_tags(struct demuxer *demuxer);
bool demux_matroska_uid_cmp(const struct matroska_uid *a, const struct matroska_uid *b);

// demux_mkv_codec.cc
void add_tracks_and_cover_art(struct demuxer *demuxer);

// demux_mkv_read.cc
int read_next_block_into_queue(struct demuxer *demuxer);
int read_block(struct mkv_demuxer_state *mkv_d, struct stream *s, int64_t end, struct mkv_block *block,
               struct qv_log *log);
bstr demux_mkv_decode(struct qv_log *log, struct mkv_track_info *track, bstr data, uint32_t type,
                      int64_t limit);
bool demux_mkv_read_packet(struct demuxer *demuxer, struct demux_packet **pkt);
void free_block(struct mkv_block *block);
void mkv_seek_reset(struct demuxer *demuxer);
// The first queued block, reading one when none is queued: 1, 0 (again), -1 (end).
int read_next_block(struct demuxer *demuxer, struct mkv_block *block);

// demux_mkv_timeline.cc: the load-timeline operation (ordered chapters).
struct timeline;
void build_ordered_chapter_timeline(struct timeline *tl);

// demux_mkv_seek.cc
void demux_mkv_seek(struct demuxer *demuxer, double seek_pts, int flags);
void add_block_position(struct demuxer *demuxer, struct mkv_track_info *track, uint64_t filepos,
                        int64_t timecode, int64_t duration);
