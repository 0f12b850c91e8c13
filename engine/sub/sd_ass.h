// The text subtitle decoder's state, shared by its source files.
#pragma once

#include <ass/ass.h>

#include "misc/bstr.h"
#include "sub/osd.h"
#include "sub/sd.h"
#include "video/image_params.h"

struct lavc_conv;
struct qv_ass_packer;
struct sd_filter;

// Duration of an event without end: 2147483 s.
#define SD_ASS_UNKNOWN_DURATION_MS 2147483000LL

struct sd_ass_seen_packet {
    int64_t pos;
    double pts;
};

struct sd_ass_priv {
    ASS_Library *ass_library;
    ASS_Renderer *ass_renderer;
    ASS_Track *ass_track;
    ASS_Track *shadow_track;
    bool configured;
    bool is_converted;
    struct lavc_conv *converter;
    struct sd_filter **filters;
    int num_filters;
    bool clear_once;
    struct qv_ass_packer *packer;
    bstr last_text;
    struct qv_image_params video_params;
    struct qv_image_params last_params;
    struct osd_res osd;
    struct sd_ass_seen_packet *seen_packets;
    int num_seen_packets;
    int *packets_animated;
    int num_packets_animated;
    bool check_animated;
};

// The override mode of this decoder's order.
int sd_ass_override(struct sd_instance *sd);
// Event time in ms to render or query at pts (with the timing fix).
long long sd_ass_find_timestamp(struct sd_instance *sd, double pts);
// The text at pts into the reusable buffer; false when there is none.
bool sd_ass_get_text_buf(struct sd_instance *sd, double pts, enum sd_text_type type, bstr *out);
char *sd_ass_get_text(struct sd_instance *sd, double pts, enum sd_text_type type);
struct sub_times sd_ass_get_times(struct sd_instance *sd, double pts);
bool sd_ass_is_animated(const char *text);
struct sub_bitmaps *sd_ass_get_bitmaps(struct sd_instance *sd, struct osd_res dim, int format, double pts);
void sd_ass_enable_output(struct sd_instance *sd, bool enable);
