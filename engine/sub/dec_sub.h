// The subtitle decoder wrapper: one per selected subtitle track. Thread-safe;
// every entry point takes the wrapper's lock.
#pragma once

#include <stdbool.h>

#include "sub/osd.h"

struct demux_attachment;
struct qov_global;
struct qv_recorder_sink;
struct sh_stream;
struct track;

// Font attachments of a file; taken over by sub_create.
struct attachment_list {
    struct demux_attachment *entries;
    int num_entries;
};

enum sd_ctrl {
    SD_CTRL_SUB_STEP = 0,          // double[2] {time, steps} in/out
    SD_CTRL_SET_VIDEO_SHOWN = 1,   // bool
    SD_CTRL_SET_VIDEO_PARAMS = 2,  // qv_image_params
    SD_CTRL_SET_VIDEO_DEF_FPS = 3, // double
    SD_CTRL_UPDATE_OPTS = 4,       // uint64_t change flags
};

enum sd_text_type {
    SD_TEXT_PLAIN = 0,
    SD_TEXT_ASS = 1,
    SD_TEXT_ASS_FULL = 2,
};

struct dec_sub;

struct dec_sub *sub_create(struct qov_global *global, struct track *track, struct attachment_list *attachments,
                           int order);
void sub_destroy(struct dec_sub *sub);
void sub_reset(struct dec_sub *sub);
bool sub_can_preload(struct dec_sub *sub);
void sub_preload(struct dec_sub *sub);
void sub_read_packets(struct dec_sub *sub, double video_pts, bool force, bool *packets_read, bool *sub_updated);
void sub_redecode_cached_packets(struct dec_sub *sub);
struct sub_bitmaps *sub_get_bitmaps(struct dec_sub *sub, struct osd_res dim, int format, double video_pts);
char *sub_get_text(struct dec_sub *sub, double video_pts, enum sd_text_type type);
// {start, end} in subtitle time.
void sub_get_times(struct dec_sub *sub, double video_pts, double *start, double *end);
char *sub_ass_get_extradata(struct dec_sub *sub);
void sub_select(struct dec_sub *sub, bool selected);
int sub_control(struct dec_sub *sub, enum sd_ctrl cmd, void *arg);
void sub_set_recorder_sink(struct dec_sub *sub, struct qv_recorder_sink *sink);
void sub_set_play_dir(struct dec_sub *sub, int dir);
bool sub_is_primary_visible(struct dec_sub *sub);
bool sub_is_secondary_visible(struct dec_sub *sub);
