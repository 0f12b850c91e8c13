// The element tree the EBML reader knows: one descriptor per master
// element, its child rows in record order.
#include <stddef.h>

#include "demux/ebml.h"

#define LEAF(rec, id, member, name, type, mult) \
    {id, mult, offsetof(rec, member), offsetof(rec, n_##member), name, EBML_TYPE_##type, nullptr}
#define SUB(rec, id, member, name, desc, mult) \
    {id, mult, offsetof(rec, member), offsetof(rec, n_##member), name, EBML_TYPE_SUBELEMENTS, &desc}

static const struct ebml_field_desc ebml_ebml_fields[] = {
    LEAF(ebml_ebml, 0x4286, ebml_version, "EBMLVersion", UINT, false),
    LEAF(ebml_ebml, 0x42F7, ebml_read_version, "EBMLReadVersion", UINT, false),
    LEAF(ebml_ebml, 0x42F2, ebml_max_id_length, "EBMLMaxIDLength", UINT, false),
    LEAF(ebml_ebml, 0x42F3, ebml_max_size_length, "EBMLMaxSizeLength", UINT, false),
    LEAF(ebml_ebml, 0x4282, doc_type, "DocType", STR, false),
    LEAF(ebml_ebml, 0x4287, doc_type_version, "DocTypeVersion", UINT, false),
    LEAF(ebml_ebml, 0x4285, doc_type_read_version, "DocTypeReadVersion", UINT, false),
};
const struct ebml_elem_desc ebml_ebml_desc = {"EBML", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_ebml), (int)(sizeof(ebml_ebml_fields) / sizeof(ebml_ebml_fields[0])), ebml_ebml_fields};

static const struct ebml_field_desc ebml_segment_fields[] = {
    SUB(ebml_segment, 0x114D9B74, seek_head, "SeekHead", ebml_seek_head_desc, true),
    SUB(ebml_segment, 0x1549A966, info, "Info", ebml_info_desc, true),
    SUB(ebml_segment, 0x1F43B675, cluster, "Cluster", ebml_cluster_desc, true),
    SUB(ebml_segment, 0x1654AE6B, tracks, "Tracks", ebml_tracks_desc, true),
    SUB(ebml_segment, 0x1C53BB6B, cues, "Cues", ebml_cues_desc, false),
    SUB(ebml_segment, 0x1941A469, attachments, "Attachments", ebml_attachments_desc, false),
    SUB(ebml_segment, 0x1043A770, chapters, "Chapters", ebml_chapters_desc, false),
    SUB(ebml_segment, 0x1254C367, tags, "Tags", ebml_tags_desc, true),
};
const struct ebml_elem_desc ebml_segment_desc = {"Segment", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_segment), (int)(sizeof(ebml_segment_fields) / sizeof(ebml_segment_fields[0])), ebml_segment_fields};

static const struct ebml_field_desc ebml_seek_head_fields[] = {
    SUB(ebml_seek_head, 0x4DBB, seek, "Seek", ebml_seek_desc, true),
};
const struct ebml_elem_desc ebml_seek_head_desc = {"SeekHead", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_seek_head), (int)(sizeof(ebml_seek_head_fields) / sizeof(ebml_seek_head_fields[0])), ebml_seek_head_fields};

static const struct ebml_field_desc ebml_seek_fields[] = {
    LEAF(ebml_seek, 0x53AB, seek_id, "SeekID", EBML_ID, false),
    LEAF(ebml_seek, 0x53AC, seek_position, "SeekPosition", UINT, false),
};
const struct ebml_elem_desc ebml_seek_desc = {"Seek", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_seek), (int)(sizeof(ebml_seek_fields) / sizeof(ebml_seek_fields[0])), ebml_seek_fields};

static const struct ebml_field_desc ebml_info_fields[] = {
    LEAF(ebml_info, 0x73A4, segment_uid, "SegmentUID", BINARY, false),
    LEAF(ebml_info, 0x3CB923, prev_uid, "PrevUID", BINARY, false),
    LEAF(ebml_info, 0x3EB923, next_uid, "NextUID", BINARY, false),
    LEAF(ebml_info, 0x2AD7B1, timecode_scale, "TimecodeScale", UINT, false),
    LEAF(ebml_info, 0x4461, date_utc, "DateUTC", SINT, false),
    LEAF(ebml_info, 0x7BA9, title, "Title", STR, false),
    LEAF(ebml_info, 0x4D80, muxing_app, "MuxingApp", STR, false),
    LEAF(ebml_info, 0x5741, writing_app, "WritingApp", STR, false),
    LEAF(ebml_info, 0x4489, duration, "Duration", FLOAT, false),
};
const struct ebml_elem_desc ebml_info_desc = {"Info", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_info), (int)(sizeof(ebml_info_fields) / sizeof(ebml_info_fields[0])), ebml_info_fields};

static const struct ebml_field_desc ebml_cluster_fields[] = {
    LEAF(ebml_cluster, 0xE7, timecode, "Timecode", UINT, false),
    SUB(ebml_cluster, 0xA0, block_group, "BlockGroup", ebml_block_group_desc, true),
    LEAF(ebml_cluster, 0xA3, simple_block, "SimpleBlock", BINARY, true),
};
const struct ebml_elem_desc ebml_cluster_desc = {"Cluster", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_cluster), (int)(sizeof(ebml_cluster_fields) / sizeof(ebml_cluster_fields[0])), ebml_cluster_fields};

static const struct ebml_field_desc ebml_block_group_fields[] = {
    LEAF(ebml_block_group, 0xA1, block, "Block", BINARY, false),
    LEAF(ebml_block_group, 0x9B, block_duration, "BlockDuration", UINT, false),
    LEAF(ebml_block_group, 0xFB, reference_block, "ReferenceBlock", SINT, true),
    LEAF(ebml_block_group, 0x75A2, discard_padding, "DiscardPadding", SINT, false),
    SUB(ebml_block_group, 0x75A1, block_additions, "BlockAdditions", ebml_block_additions_desc, false),
};
const struct ebml_elem_desc ebml_block_group_desc = {"BlockGroup", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_block_group), (int)(sizeof(ebml_block_group_fields) / sizeof(ebml_block_group_fields[0])), ebml_block_group_fields};

static const struct ebml_field_desc ebml_block_additions_fields[] = {
    SUB(ebml_block_additions, 0xA6, block_more, "BlockMore", ebml_block_more_desc, true),
};
const struct ebml_elem_desc ebml_block_additions_desc = {"BlockAdditions", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_block_additions), (int)(sizeof(ebml_block_additions_fields) / sizeof(ebml_block_additions_fields[0])), ebml_block_additions_fields};

static const struct ebml_field_desc ebml_block_more_fields[] = {
    LEAF(ebml_block_more, 0xEE, block_add_id, "BlockAddID", UINT, false),
    LEAF(ebml_block_more, 0xA5, block_additional, "BlockAdditional", BINARY, false),
};
const struct ebml_elem_desc ebml_block_more_desc = {"BlockMore", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_block_more), (int)(sizeof(ebml_block_more_fields) / sizeof(ebml_block_more_fields[0])), ebml_block_more_fields};

static const struct ebml_field_desc ebml_tracks_fields[] = {
    SUB(ebml_tracks, 0xAE, track_entry, "TrackEntry", ebml_track_entry_desc, true),
};
const struct ebml_elem_desc ebml_tracks_desc = {"Tracks", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_tracks), (int)(sizeof(ebml_tracks_fields) / sizeof(ebml_tracks_fields[0])), ebml_tracks_fields};

static const struct ebml_field_desc ebml_track_entry_fields[] = {
    LEAF(ebml_track_entry, 0xD7, track_number, "TrackNumber", UINT, false),
    LEAF(ebml_track_entry, 0x73C5, track_uid, "TrackUID", UINT, false),
    LEAF(ebml_track_entry, 0x83, track_type, "TrackType", UINT, false),
    LEAF(ebml_track_entry, 0xB9, flag_enabled, "FlagEnabled", UINT, false),
    LEAF(ebml_track_entry, 0x88, flag_default, "FlagDefault", UINT, false),
    LEAF(ebml_track_entry, 0x55AA, flag_forced, "FlagForced", UINT, false),
    LEAF(ebml_track_entry, 0x55AB, flag_hearing_impaired, "FlagHearingImpaired", UINT, false),
    LEAF(ebml_track_entry, 0x55AC, flag_visual_impaired, "FlagVisualImpaired", UINT, false),
    LEAF(ebml_track_entry, 0x9C, flag_lacing, "FlagLacing", UINT, false),
    LEAF(ebml_track_entry, 0x6DE7, min_cache, "MinCache", UINT, false),
    LEAF(ebml_track_entry, 0x6DF8, max_cache, "MaxCache", UINT, false),
    LEAF(ebml_track_entry, 0x23E383, default_duration, "DefaultDuration", UINT, false),
    LEAF(ebml_track_entry, 0x23314F, track_timecode_scale, "TrackTimecodeScale", FLOAT, false),
    LEAF(ebml_track_entry, 0x55EE, max_block_addition_id, "MaxBlockAdditionID", UINT, false),
    LEAF(ebml_track_entry, 0x536E, name, "Name", STR, false),
    LEAF(ebml_track_entry, 0x22B59C, language, "Language", STR, false),
    LEAF(ebml_track_entry, 0x22B59D, language_bcp47, "LanguageBCP47", STR, false),
    LEAF(ebml_track_entry, 0x86, codec_id, "CodecID", STR, false),
    LEAF(ebml_track_entry, 0x63A2, codec_private, "CodecPrivate", BINARY, false),
    LEAF(ebml_track_entry, 0x258688, codec_name, "CodecName", STR, false),
    LEAF(ebml_track_entry, 0xAA, codec_decode_all, "CodecDecodeAll", UINT, false),
    LEAF(ebml_track_entry, 0x56AA, codec_delay, "CodecDelay", UINT, false),
    LEAF(ebml_track_entry, 0x56BB, seek_pre_roll, "SeekPreRoll", UINT, false),
    SUB(ebml_track_entry, 0xE0, video, "Video", ebml_video_desc, false),
    SUB(ebml_track_entry, 0xE1, audio, "Audio", ebml_audio_desc, false),
    SUB(ebml_track_entry, 0x6D80, content_encodings, "ContentEncodings", ebml_content_encodings_desc, false),
    SUB(ebml_track_entry, 0x41E4, block_addition_mapping, "BlockAdditionMapping", ebml_block_addition_mapping_desc, true),
};
const struct ebml_elem_desc ebml_track_entry_desc = {"TrackEntry", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_track_entry), (int)(sizeof(ebml_track_entry_fields) / sizeof(ebml_track_entry_fields[0])), ebml_track_entry_fields};

static const struct ebml_field_desc ebml_video_fields[] = {
    LEAF(ebml_video, 0x9A, flag_interlaced, "FlagInterlaced", UINT, false),
    LEAF(ebml_video, 0xB0, pixel_width, "PixelWidth", UINT, false),
    LEAF(ebml_video, 0xBA, pixel_height, "PixelHeight", UINT, false),
    LEAF(ebml_video, 0x54B0, display_width, "DisplayWidth", UINT, false),
    LEAF(ebml_video, 0x54BA, display_height, "DisplayHeight", UINT, false),
    LEAF(ebml_video, 0x54B2, display_unit, "DisplayUnit", UINT, false),
    LEAF(ebml_video, 0x54BB, pixel_crop_top, "PixelCropTop", UINT, false),
    LEAF(ebml_video, 0x54CC, pixel_crop_left, "PixelCropLeft", UINT, false),
    LEAF(ebml_video, 0x54DD, pixel_crop_right, "PixelCropRight", UINT, false),
    LEAF(ebml_video, 0x54AA, pixel_crop_bottom, "PixelCropBottom", UINT, false),
    LEAF(ebml_video, 0x2383E3, frame_rate, "FrameRate", FLOAT, false),
    LEAF(ebml_video, 0x2EB524, colour_space, "ColourSpace", BINARY, false),
    LEAF(ebml_video, 0x53B8, stereo_mode, "StereoMode", UINT, false),
    SUB(ebml_video, 0x55B0, colour, "Colour", ebml_colour_desc, false),
    SUB(ebml_video, 0x7670, projection, "Projection", ebml_projection_desc, false),
};
const struct ebml_elem_desc ebml_video_desc = {"Video", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_video), (int)(sizeof(ebml_video_fields) / sizeof(ebml_video_fields[0])), ebml_video_fields};

static const struct ebml_field_desc ebml_colour_fields[] = {
    LEAF(ebml_colour, 0x55B1, matrix_coefficients, "MatrixCoefficients", UINT, false),
    LEAF(ebml_colour, 0x55B2, bits_per_channel, "BitsPerChannel", UINT, false),
    LEAF(ebml_colour, 0x55B3, chroma_subsampling_horz, "ChromaSubsamplingHorz", UINT, false),
    LEAF(ebml_colour, 0x55B4, chroma_subsampling_vert, "ChromaSubsamplingVert", UINT, false),
    LEAF(ebml_colour, 0x55B5, cb_subsampling_horz, "CbSubsamplingHorz", UINT, false),
    LEAF(ebml_colour, 0x55B6, cb_subsampling_vert, "CbSubsamplingVert", UINT, false),
    LEAF(ebml_colour, 0x55B7, chroma_siting_horz, "ChromaSitingHorz", UINT, false),
    LEAF(ebml_colour, 0x55B8, chroma_siting_vert, "ChromaSitingVert", UINT, false),
    LEAF(ebml_colour, 0x55B9, range, "Range", UINT, false),
    LEAF(ebml_colour, 0x55BA, transfer_characteristics, "TransferCharacteristics", UINT, false),
    LEAF(ebml_colour, 0x55BB, primaries, "Primaries", UINT, false),
    LEAF(ebml_colour, 0x55BC, max_cll, "MaxCLL", UINT, false),
    LEAF(ebml_colour, 0x55BD, max_fall, "MaxFALL", UINT, false),
    SUB(ebml_colour, 0x55D0, mastering_metadata, "MasteringMetadata", ebml_mastering_metadata_desc, false),
};
const struct ebml_elem_desc ebml_colour_desc = {"Colour", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_colour), (int)(sizeof(ebml_colour_fields) / sizeof(ebml_colour_fields[0])), ebml_colour_fields};

static const struct ebml_field_desc ebml_mastering_metadata_fields[] = {
    LEAF(ebml_mastering_metadata, 0x55D1, primary_r_chromaticity_x, "PrimaryRChromaticityX", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D2, primary_r_chromaticity_y, "PrimaryRChromaticityY", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D3, primary_g_chromaticity_x, "PrimaryGChromaticityX", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D4, primary_g_chromaticity_y, "PrimaryGChromaticityY", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D5, primary_b_chromaticity_x, "PrimaryBChromaticityX", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D6, primary_b_chromaticity_y, "PrimaryBChromaticityY", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D7, white_point_chromaticity_x, "WhitePointChromaticityX", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D8, white_point_chromaticity_y, "WhitePointChromaticityY", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55D9, luminance_max, "LuminanceMax", FLOAT, false),
    LEAF(ebml_mastering_metadata, 0x55DA, luminance_min, "LuminanceMin", FLOAT, false),
};
const struct ebml_elem_desc ebml_mastering_metadata_desc = {"MasteringMetadata", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_mastering_metadata), (int)(sizeof(ebml_mastering_metadata_fields) / sizeof(ebml_mastering_metadata_fields[0])), ebml_mastering_metadata_fields};

static const struct ebml_field_desc ebml_projection_fields[] = {
    LEAF(ebml_projection, 0x7671, projection_type, "ProjectionType", UINT, false),
    LEAF(ebml_projection, 0x7672, projection_private, "ProjectionPrivate", BINARY, false),
    LEAF(ebml_projection, 0x7673, projection_pose_yaw, "ProjectionPoseYaw", FLOAT, false),
    LEAF(ebml_projection, 0x7674, projection_pose_pitch, "ProjectionPosePitch", FLOAT, false),
    LEAF(ebml_projection, 0x7675, projection_pose_roll, "ProjectionPoseRoll", FLOAT, false),
};
const struct ebml_elem_desc ebml_projection_desc = {"Projection", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_projection), (int)(sizeof(ebml_projection_fields) / sizeof(ebml_projection_fields[0])), ebml_projection_fields};

static const struct ebml_field_desc ebml_audio_fields[] = {
    LEAF(ebml_audio, 0xB5, sampling_frequency, "SamplingFrequency", FLOAT, false),
    LEAF(ebml_audio, 0x78B5, output_sampling_frequency, "OutputSamplingFrequency", FLOAT, false),
    LEAF(ebml_audio, 0x9F, channels, "Channels", UINT, false),
    LEAF(ebml_audio, 0x6264, bit_depth, "BitDepth", UINT, false),
};
const struct ebml_elem_desc ebml_audio_desc = {"Audio", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_audio), (int)(sizeof(ebml_audio_fields) / sizeof(ebml_audio_fields[0])), ebml_audio_fields};

static const struct ebml_field_desc ebml_content_encodings_fields[] = {
    SUB(ebml_content_encodings, 0x6240, content_encoding, "ContentEncoding", ebml_content_encoding_desc, true),
};
const struct ebml_elem_desc ebml_content_encodings_desc = {"ContentEncodings", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_content_encodings), (int)(sizeof(ebml_content_encodings_fields) / sizeof(ebml_content_encodings_fields[0])), ebml_content_encodings_fields};

static const struct ebml_field_desc ebml_content_encoding_fields[] = {
    LEAF(ebml_content_encoding, 0x5031, content_encoding_order, "ContentEncodingOrder", UINT, false),
    LEAF(ebml_content_encoding, 0x5032, content_encoding_scope, "ContentEncodingScope", UINT, false),
    LEAF(ebml_content_encoding, 0x5033, content_encoding_type, "ContentEncodingType", UINT, false),
    SUB(ebml_content_encoding, 0x5034, content_compression, "ContentCompression", ebml_content_compression_desc, false),
};
const struct ebml_elem_desc ebml_content_encoding_desc = {"ContentEncoding", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_content_encoding), (int)(sizeof(ebml_content_encoding_fields) / sizeof(ebml_content_encoding_fields[0])), ebml_content_encoding_fields};

static const struct ebml_field_desc ebml_content_compression_fields[] = {
    LEAF(ebml_content_compression, 0x4254, content_comp_algo, "ContentCompAlgo", UINT, false),
    LEAF(ebml_content_compression, 0x4255, content_comp_settings, "ContentCompSettings", BINARY, false),
};
const struct ebml_elem_desc ebml_content_compression_desc = {"ContentCompression", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_content_compression), (int)(sizeof(ebml_content_compression_fields) / sizeof(ebml_content_compression_fields[0])), ebml_content_compression_fields};

static const struct ebml_field_desc ebml_block_addition_mapping_fields[] = {
    LEAF(ebml_block_addition_mapping, 0x41F0, block_add_id_value, "BlockAddIDValue", UINT, false),
    LEAF(ebml_block_addition_mapping, 0x41A4, block_add_id_name, "BlockAddIDName", STR, false),
    LEAF(ebml_block_addition_mapping, 0x41E7, block_add_id_type, "BlockAddIDType", UINT, false),
    LEAF(ebml_block_addition_mapping, 0x41ED, block_add_id_extra_data, "BlockAddIDExtraData", BINARY, false),
};
const struct ebml_elem_desc ebml_block_addition_mapping_desc = {"BlockAdditionMapping", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_block_addition_mapping), (int)(sizeof(ebml_block_addition_mapping_fields) / sizeof(ebml_block_addition_mapping_fields[0])), ebml_block_addition_mapping_fields};

static const struct ebml_field_desc ebml_cues_fields[] = {
    SUB(ebml_cues, 0xBB, cue_point, "CuePoint", ebml_cue_point_desc, true),
};
const struct ebml_elem_desc ebml_cues_desc = {"Cues", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_cues), (int)(sizeof(ebml_cues_fields) / sizeof(ebml_cues_fields[0])), ebml_cues_fields};

static const struct ebml_field_desc ebml_cue_point_fields[] = {
    LEAF(ebml_cue_point, 0xB3, cue_time, "CueTime", UINT, false),
    SUB(ebml_cue_point, 0xB7, cue_track_positions, "CueTrackPositions", ebml_cue_track_positions_desc, true),
};
const struct ebml_elem_desc ebml_cue_point_desc = {"CuePoint", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_cue_point), (int)(sizeof(ebml_cue_point_fields) / sizeof(ebml_cue_point_fields[0])), ebml_cue_point_fields};

static const struct ebml_field_desc ebml_cue_track_positions_fields[] = {
    LEAF(ebml_cue_track_positions, 0xF7, cue_track, "CueTrack", UINT, false),
    LEAF(ebml_cue_track_positions, 0xF1, cue_cluster_position, "CueClusterPosition", UINT, false),
    LEAF(ebml_cue_track_positions, 0xF0, cue_relative_position, "CueRelativePosition", UINT, false),
    LEAF(ebml_cue_track_positions, 0xB2, cue_duration, "CueDuration", UINT, false),
};
const struct ebml_elem_desc ebml_cue_track_positions_desc = {"CueTrackPositions", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_cue_track_positions), (int)(sizeof(ebml_cue_track_positions_fields) / sizeof(ebml_cue_track_positions_fields[0])), ebml_cue_track_positions_fields};

static const struct ebml_field_desc ebml_attachments_fields[] = {
    SUB(ebml_attachments, 0x61A7, attached_file, "AttachedFile", ebml_attached_file_desc, true),
};
const struct ebml_elem_desc ebml_attachments_desc = {"Attachments", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_attachments), (int)(sizeof(ebml_attachments_fields) / sizeof(ebml_attachments_fields[0])), ebml_attachments_fields};

static const struct ebml_field_desc ebml_attached_file_fields[] = {
    LEAF(ebml_attached_file, 0x467E, file_description, "FileDescription", STR, false),
    LEAF(ebml_attached_file, 0x466E, file_name, "FileName", STR, false),
    LEAF(ebml_attached_file, 0x4660, file_mime_type, "FileMimeType", STR, false),
    LEAF(ebml_attached_file, 0x465C, file_data, "FileData", BINARY, false),
    LEAF(ebml_attached_file, 0x46AE, file_uid, "FileUID", UINT, false),
};
const struct ebml_elem_desc ebml_attached_file_desc = {"AttachedFile", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_attached_file), (int)(sizeof(ebml_attached_file_fields) / sizeof(ebml_attached_file_fields[0])), ebml_attached_file_fields};

static const struct ebml_field_desc ebml_chapters_fields[] = {
    SUB(ebml_chapters, 0x45B9, edition_entry, "EditionEntry", ebml_edition_entry_desc, true),
};
const struct ebml_elem_desc ebml_chapters_desc = {"Chapters", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_chapters), (int)(sizeof(ebml_chapters_fields) / sizeof(ebml_chapters_fields[0])), ebml_chapters_fields};

static const struct ebml_field_desc ebml_edition_entry_fields[] = {
    LEAF(ebml_edition_entry, 0x45BC, edition_uid, "EditionUID", UINT, false),
    LEAF(ebml_edition_entry, 0x45BD, edition_flag_hidden, "EditionFlagHidden", UINT, false),
    LEAF(ebml_edition_entry, 0x45DB, edition_flag_default, "EditionFlagDefault", UINT, false),
    LEAF(ebml_edition_entry, 0x45DD, edition_flag_ordered, "EditionFlagOrdered", UINT, false),
    SUB(ebml_edition_entry, 0xB6, chapter_atom, "ChapterAtom", ebml_chapter_atom_desc, true),
};
const struct ebml_elem_desc ebml_edition_entry_desc = {"EditionEntry", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_edition_entry), (int)(sizeof(ebml_edition_entry_fields) / sizeof(ebml_edition_entry_fields[0])), ebml_edition_entry_fields};

static const struct ebml_field_desc ebml_chapter_atom_fields[] = {
    LEAF(ebml_chapter_atom, 0x73C4, chapter_uid, "ChapterUID", UINT, false),
    LEAF(ebml_chapter_atom, 0x91, chapter_time_start, "ChapterTimeStart", UINT, false),
    LEAF(ebml_chapter_atom, 0x92, chapter_time_end, "ChapterTimeEnd", UINT, false),
    LEAF(ebml_chapter_atom, 0x98, chapter_flag_hidden, "ChapterFlagHidden", UINT, false),
    LEAF(ebml_chapter_atom, 0x4598, chapter_flag_enabled, "ChapterFlagEnabled", UINT, false),
    LEAF(ebml_chapter_atom, 0x6E67, chapter_segment_uid, "ChapterSegmentUID", BINARY, false),
    LEAF(ebml_chapter_atom, 0x6EBC, chapter_segment_edition_uid, "ChapterSegmentEditionUID", UINT, false),
    SUB(ebml_chapter_atom, 0x80, chapter_display, "ChapterDisplay", ebml_chapter_display_desc, true),
};
const struct ebml_elem_desc ebml_chapter_atom_desc = {"ChapterAtom", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_chapter_atom), (int)(sizeof(ebml_chapter_atom_fields) / sizeof(ebml_chapter_atom_fields[0])), ebml_chapter_atom_fields};

static const struct ebml_field_desc ebml_chapter_display_fields[] = {
    LEAF(ebml_chapter_display, 0x85, chap_string, "ChapString", STR, false),
    LEAF(ebml_chapter_display, 0x437C, chap_language, "ChapLanguage", STR, true),
    LEAF(ebml_chapter_display, 0x437D, chap_language_bcp47, "ChapLanguageBCP47", STR, true),
    LEAF(ebml_chapter_display, 0x437E, chap_country, "ChapCountry", STR, true),
};
const struct ebml_elem_desc ebml_chapter_display_desc = {"ChapterDisplay", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_chapter_display), (int)(sizeof(ebml_chapter_display_fields) / sizeof(ebml_chapter_display_fields[0])), ebml_chapter_display_fields};

static const struct ebml_field_desc ebml_tags_fields[] = {
    SUB(ebml_tags, 0x7373, tag, "Tag", ebml_tag_desc, true),
};
const struct ebml_elem_desc ebml_tags_desc = {"Tags", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_tags), (int)(sizeof(ebml_tags_fields) / sizeof(ebml_tags_fields[0])), ebml_tags_fields};

static const struct ebml_field_desc ebml_tag_fields[] = {
    SUB(ebml_tag, 0x63C0, targets, "Targets", ebml_targets_desc, false),
    SUB(ebml_tag, 0x67C8, simple_tag, "SimpleTag", ebml_simple_tag_desc, true),
};
const struct ebml_elem_desc ebml_tag_desc = {"Tag", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_tag), (int)(sizeof(ebml_tag_fields) / sizeof(ebml_tag_fields[0])), ebml_tag_fields};

static const struct ebml_field_desc ebml_targets_fields[] = {
    LEAF(ebml_targets, 0x68CA, target_type_value, "TargetTypeValue", UINT, false),
    LEAF(ebml_targets, 0x63CA, target_type, "TargetType", STR, false),
    LEAF(ebml_targets, 0x63C5, target_track_uid, "TargetTrackUID", UINT, false),
    LEAF(ebml_targets, 0x63C9, target_edition_uid, "TargetEditionUID", UINT, false),
    LEAF(ebml_targets, 0x63C4, target_chapter_uid, "TargetChapterUID", UINT, false),
    LEAF(ebml_targets, 0x63C6, target_attachment_uid, "TargetAttachmentUID", UINT, false),
};
const struct ebml_elem_desc ebml_targets_desc = {"Targets", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_targets), (int)(sizeof(ebml_targets_fields) / sizeof(ebml_targets_fields[0])), ebml_targets_fields};

static const struct ebml_field_desc ebml_simple_tag_fields[] = {
    LEAF(ebml_simple_tag, 0x45A3, tag_name, "TagName", STR, false),
    LEAF(ebml_simple_tag, 0x447A, tag_language, "TagLanguage", STR, false),
    LEAF(ebml_simple_tag, 0x447B, tag_language_bcp47, "TagLanguageBCP47", STR, false),
    LEAF(ebml_simple_tag, 0x4487, tag_string, "TagString", STR, false),
    LEAF(ebml_simple_tag, 0x4484, tag_default, "TagDefault", UINT, false),
};
const struct ebml_elem_desc ebml_simple_tag_desc = {"SimpleTag", EBML_TYPE_SUBELEMENTS, sizeof(struct ebml_simple_tag), (int)(sizeof(ebml_simple_tag_fields) / sizeof(ebml_simple_tag_fields[0])), ebml_simple_tag_fields};

const struct ebml_elem_desc ebml_void_desc = {"Void", EBML_TYPE_BINARY, 0, 0, nullptr};
const struct ebml_elem_desc ebml_crc32_desc = {"CRC32", EBML_TYPE_BINARY, 0, 0, nullptr};
