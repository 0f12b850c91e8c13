// EBML, the binary markup under Matroska: element IDs, variable-length
// numbers and small numbers read straight from a byte stream, and a
// table-driven parser that reads one master element into a plain record.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"

struct qv_log;
struct stream;

#define EBML_ID_INVALID 0xFFFFFFFFu
#define EBML_UINT_INVALID UINT64_MAX
#define EBML_INT_INVALID INT64_MAX

// Elements the demuxer uses by ID.
#define EBML_ID_HEADER 0x1A45DFA3u
#define EBML_ID_VOID 0xECu
#define EBML_ID_CRC32 0xBFu
#define MATROSKA_ID_SEGMENT 0x18538067u
#define MATROSKA_ID_SEEKHEAD 0x114D9B74u
#define MATROSKA_ID_INFO 0x1549A966u
#define MATROSKA_ID_CLUSTER 0x1F43B675u
#define MATROSKA_ID_TRACKS 0x1654AE6Bu
#define MATROSKA_ID_CUES 0x1C53BB6Bu
#define MATROSKA_ID_ATTACHMENTS 0x1941A469u
#define MATROSKA_ID_CHAPTERS 0x1043A770u
#define MATROSKA_ID_TAGS 0x1254C367u
#define MATROSKA_ID_TIMECODE 0xE7u
#define MATROSKA_ID_BLOCKGROUP 0xA0u
#define MATROSKA_ID_SIMPLEBLOCK 0xA3u
#define MATROSKA_ID_BLOCK 0xA1u
#define MATROSKA_ID_BLOCKDURATION 0x9Bu
#define MATROSKA_ID_REFERENCEBLOCK 0xFBu
#define MATROSKA_ID_DISCARDPADDING 0x75A2u
#define MATROSKA_ID_BLOCKADDITIONS 0x75A1u

enum ebml_elemtype {
    EBML_TYPE_SUBELEMENTS = 0,
    EBML_TYPE_UINT = 1,
    EBML_TYPE_SINT = 2,
    EBML_TYPE_FLOAT = 3,
    EBML_TYPE_STR = 4,
    EBML_TYPE_BINARY = 5,
    EBML_TYPE_EBML_ID = 6,
};

struct ebml_elem_desc;

// One child row of a master element. Leaves carry their name and type in
// the row; master children point at their own descriptor.
struct ebml_field_desc {
    uint32_t id;
    bool multiple;
    size_t offset;       // of the member in the parent record
    size_t count_offset; // of the int occurrence count in the parent record
    const char *name;
    enum ebml_elemtype type;
    const struct ebml_elem_desc *desc; // master children only
};

struct ebml_elem_desc {
    const char *name;
    enum ebml_elemtype type;
    size_t size; // record size of a master element
    int field_count;
    const struct ebml_field_desc *fields;
};

struct ebml_parse_ctx {
    struct qv_log *log = nullptr;
    void *talloc_ctx = nullptr;
    bool has_errors = false;
    bool no_error_messages = false;
};

// Records: members in element order, then one count per member.

struct ebml_ebml {
    uint64_t ebml_version, ebml_read_version, ebml_max_id_length, ebml_max_size_length;
    char *doc_type;
    uint64_t doc_type_version, doc_type_read_version;
    int n_ebml_version, n_ebml_read_version, n_ebml_max_id_length, n_ebml_max_size_length, n_doc_type,
        n_doc_type_version, n_doc_type_read_version;
};

struct ebml_seek {
    uint32_t seek_id;
    uint64_t seek_position;
    int n_seek_id, n_seek_position;
};

struct ebml_seek_head {
    struct ebml_seek *seek;
    int n_seek;
};

struct ebml_info {
    bstr segment_uid, prev_uid, next_uid;
    uint64_t timecode_scale;
    int64_t date_utc;
    char *title, *muxing_app, *writing_app;
    double duration;
    int n_segment_uid, n_prev_uid, n_next_uid, n_timecode_scale, n_date_utc, n_title, n_muxing_app,
        n_writing_app, n_duration;
};

struct ebml_block_more {
    uint64_t block_add_id;
    bstr block_additional;
    int n_block_add_id, n_block_additional;
};

struct ebml_block_additions {
    struct ebml_block_more *block_more;
    int n_block_more;
};

struct ebml_block_group {
    bstr block;
    uint64_t block_duration;
    int64_t *reference_block;
    int64_t discard_padding;
    struct ebml_block_additions block_additions;
    int n_block, n_block_duration, n_reference_block, n_discard_padding, n_block_additions;
};

struct ebml_cluster {
    uint64_t timecode;
    struct ebml_block_group *block_group;
    bstr *simple_block;
    int n_timecode, n_block_group, n_simple_block;
};

struct ebml_mastering_metadata {
    double primary_r_chromaticity_x, primary_r_chromaticity_y, primary_g_chromaticity_x,
        primary_g_chromaticity_y, primary_b_chromaticity_x, primary_b_chromaticity_y,
        white_point_chromaticity_x, white_point_chromaticity_y, luminance_max, luminance_min;
    int n_primary_r_chromaticity_x, n_primary_r_chromaticity_y, n_primary_g_chromaticity_x,
        n_primary_g_chromaticity_y, n_primary_b_chromaticity_x, n_primary_b_chromaticity_y,
        n_white_point_chromaticity_x, n_white_point_chromaticity_y, n_luminance_max, n_luminance_min;
};

struct ebml_colour {
    uint64_t matrix_coefficients, bits_per_channel, chroma_subsampling_horz, chroma_subsampling_vert,
        cb_subsampling_horz, cb_subsampling_vert, chroma_siting_horz, chroma_siting_vert, range,
        transfer_characteristics, primaries, max_cll, max_fall;
    struct ebml_mastering_metadata mastering_metadata;
    int n_matrix_coefficients, n_bits_per_channel, n_chroma_subsampling_horz, n_chroma_subsampling_vert,
        n_cb_subsampling_horz, n_cb_subsampling_vert, n_chroma_siting_horz, n_chroma_siting_vert, n_range,
        n_transfer_characteristics, n_primaries, n_max_cll, n_max_fall, n_mastering_metadata;
};

struct ebml_projection {
    uint64_t projection_type;
    bstr projection_private;
    double projection_pose_yaw, projection_pose_pitch, projection_pose_roll;
    int n_projection_type, n_projection_private, n_projection_pose_yaw, n_projection_pose_pitch,
        n_projection_pose_roll;
};

struct ebml_video {
    uint64_t flag_interlaced, pixel_width, pixel_height, display_width, display_height, display_unit,
        pixel_crop_top, pixel_crop_left, pixel_crop_right, pixel_crop_bottom;
    double frame_rate;
    bstr colour_space;
    uint64_t stereo_mode;
    struct ebml_colour colour;
    struct ebml_projection projection;
    int n_flag_interlaced, n_pixel_width, n_pixel_height, n_display_width, n_display_height, n_display_unit,
        n_pixel_crop_top, n_pixel_crop_left, n_pixel_crop_right, n_pixel_crop_bottom, n_frame_rate,
        n_colour_space, n_stereo_mode, n_colour, n_projection;
};

struct ebml_audio {
    double sampling_frequency, output_sampling_frequency;
    uint64_t channels, bit_depth;
    int n_sampling_frequency, n_output_sampling_frequency, n_channels, n_bit_depth;
};

struct ebml_content_compression {
    uint64_t content_comp_algo;
    bstr content_comp_settings;
    int n_content_comp_algo, n_content_comp_settings;
};

struct ebml_content_encoding {
    uint64_t content_encoding_order, content_encoding_scope, content_encoding_type;
    struct ebml_content_compression content_compression;
    int n_content_encoding_order, n_content_encoding_scope, n_content_encoding_type, n_content_compression;
};

struct ebml_content_encodings {
    struct ebml_content_encoding *content_encoding;
    int n_content_encoding;
};

struct ebml_block_addition_mapping {
    uint64_t block_add_id_value;
    char *block_add_id_name;
    uint64_t block_add_id_type;
    bstr block_add_id_extra_data;
    int n_block_add_id_value, n_block_add_id_name, n_block_add_id_type, n_block_add_id_extra_data;
};

struct ebml_track_entry {
    uint64_t track_number, track_uid, track_type, flag_enabled, flag_default, flag_forced,
        flag_hearing_impaired, flag_visual_impaired, flag_lacing, min_cache, max_cache, default_duration;
    double track_timecode_scale;
    uint64_t max_block_addition_id;
    char *name, *language, *language_bcp47, *codec_id;
    bstr codec_private;
    char *codec_name;
    uint64_t codec_decode_all, codec_delay, seek_pre_roll;
    struct ebml_video video;
    struct ebml_audio audio;
    struct ebml_content_encodings content_encodings;
    struct ebml_block_addition_mapping *block_addition_mapping;
    int n_track_number, n_track_uid, n_track_type, n_flag_enabled, n_flag_default, n_flag_forced,
        n_flag_hearing_impaired, n_flag_visual_impaired, n_flag_lacing, n_min_cache, n_max_cache,
        n_default_duration, n_track_timecode_scale, n_max_block_addition_id, n_name, n_language,
        n_language_bcp47, n_codec_id, n_codec_private, n_codec_name, n_codec_decode_all, n_codec_delay,
        n_seek_pre_roll, n_video, n_audio, n_content_encodings, n_block_addition_mapping;
};

struct ebml_tracks {
    struct ebml_track_entry *track_entry;
    int n_track_entry;
};

struct ebml_cue_track_positions {
    uint64_t cue_track, cue_cluster_position, cue_relative_position, cue_duration;
    int n_cue_track, n_cue_cluster_position, n_cue_relative_position, n_cue_duration;
};

struct ebml_cue_point {
    uint64_t cue_time;
    struct ebml_cue_track_positions *cue_track_positions;
    int n_cue_time, n_cue_track_positions;
};

struct ebml_cues {
    struct ebml_cue_point *cue_point;
    int n_cue_point;
};

struct ebml_attached_file {
    char *file_description, *file_name, *file_mime_type;
    bstr file_data;
    uint64_t file_uid;
    int n_file_description, n_file_name, n_file_mime_type, n_file_data, n_file_uid;
};

struct ebml_attachments {
    struct ebml_attached_file *attached_file;
    int n_attached_file;
};

struct ebml_chapter_display {
    char *chap_string;
    char **chap_language, **chap_language_bcp47, **chap_country;
    int n_chap_string, n_chap_language, n_chap_language_bcp47, n_chap_country;
};

struct ebml_chapter_atom {
    uint64_t chapter_uid, chapter_time_start, chapter_time_end, chapter_flag_hidden, chapter_flag_enabled;
    bstr chapter_segment_uid;
    uint64_t chapter_segment_edition_uid;
    struct ebml_chapter_display *chapter_display;
    int n_chapter_uid, n_chapter_time_start, n_chapter_time_end, n_chapter_flag_hidden, n_chapter_flag_enabled,
        n_chapter_segment_uid, n_chapter_segment_edition_uid, n_chapter_display;
};

struct ebml_edition_entry {
    uint64_t edition_uid, edition_flag_hidden, edition_flag_default, edition_flag_ordered;
    struct ebml_chapter_atom *chapter_atom;
    int n_edition_uid, n_edition_flag_hidden, n_edition_flag_default, n_edition_flag_ordered, n_chapter_atom;
};

struct ebml_chapters {
    struct ebml_edition_entry *edition_entry;
    int n_edition_entry;
};

struct ebml_targets {
    uint64_t target_type_value;
    char *target_type;
    uint64_t target_track_uid, target_edition_uid, target_chapter_uid, target_attachment_uid;
    int n_target_type_value, n_target_type, n_target_track_uid, n_target_edition_uid, n_target_chapter_uid,
        n_target_attachment_uid;
};

struct ebml_simple_tag {
    char *tag_name, *tag_language, *tag_language_bcp47, *tag_string;
    uint64_t tag_default;
    int n_tag_name, n_tag_language, n_tag_language_bcp47, n_tag_string, n_tag_default;
};

struct ebml_tag {
    struct ebml_targets targets;
    struct ebml_simple_tag *simple_tag;
    int n_targets, n_simple_tag;
};

struct ebml_tags {
    struct ebml_tag *tag;
    int n_tag;
};

struct ebml_segment {
    struct ebml_seek_head *seek_head;
    struct ebml_info *info;
    struct ebml_cluster *cluster;
    struct ebml_tracks *tracks;
    struct ebml_cues cues;
    struct ebml_attachments attachments;
    struct ebml_chapters chapters;
    struct ebml_tags *tags;
    int n_seek_head, n_info, n_cluster, n_tracks, n_cues, n_attachments, n_chapters, n_tags;
};

extern const struct ebml_elem_desc ebml_ebml_desc, ebml_segment_desc, ebml_seek_head_desc, ebml_seek_desc,
    ebml_info_desc, ebml_cluster_desc, ebml_block_group_desc, ebml_block_additions_desc, ebml_block_more_desc,
    ebml_tracks_desc, ebml_track_entry_desc, ebml_video_desc, ebml_colour_desc, ebml_mastering_metadata_desc,
    ebml_projection_desc, ebml_audio_desc, ebml_content_encodings_desc, ebml_content_encoding_desc,
    ebml_content_compression_desc, ebml_block_addition_mapping_desc, ebml_cues_desc, ebml_cue_point_desc,
    ebml_cue_track_positions_desc, ebml_attachments_desc, ebml_attached_file_desc, ebml_chapters_desc,
    ebml_edition_entry_desc, ebml_chapter_atom_desc, ebml_chapter_display_desc, ebml_tags_desc, ebml_tag_desc,
    ebml_targets_desc, ebml_simple_tag_desc, ebml_void_desc, ebml_crc32_desc;

// Stream primitives.
uint32_t ebml_read_id(struct stream *s);
uint64_t ebml_read_length(struct stream *s);
int64_t ebml_read_signed_length(struct stream *s);
uint64_t ebml_read_uint(struct stream *s);
int64_t ebml_read_int(struct stream *s);
// Skips the body of the element whose ID was just read, never past end
// (an absolute position; 0 or less: no bound). False on success.
bool ebml_read_skip(struct qv_log *log, int64_t end, struct stream *s);
// 0 when positioned at a Cluster ID, -1 at the end of data.
int ebml_resync_cluster(struct qv_log *log, struct stream *s);
bool ebml_is_mkv_level1_id(uint32_t id);

// Record parser: called after a master element's ID. 0 when a body was read
// (target filled, the caller owns ctx->talloc_ctx), -1 when nothing could be.
int ebml_read_element(struct stream *s, struct ebml_parse_ctx *ctx, void *target,
                      const struct ebml_elem_desc *desc);
void ebml_parse_element(struct ebml_parse_ctx *ctx, void *target, const uint8_t *data, int size,
                        const struct ebml_elem_desc *desc, int level);
uint64_t ebml_parse_uint(const uint8_t *data, int length);

// The largest element body ebml_read_element accepts.
#define EBML_MAX_ELEMENT_SIZE 0x20000000u
