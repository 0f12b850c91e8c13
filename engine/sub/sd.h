// Subtitle decoder drivers: the bitmap decoder (libavcodec) and the text
// decoder (libass), as seen by the subtitle decoder wrapper.
#pragma once

#include <stdbool.h>

#include "sub/dec_sub.h"
#include "sub/osd.h"

struct demux_packet;
struct qov_global;
struct qv_codec_params;
struct qv_log;
struct qv_subtitle_opts;
struct qv_subtitle_shared_opts;
struct sd_instance;

struct sub_times {
    double start, end;
};

struct sd_functions {
    const char *name;
    bool accept_packets_in_advance;
    int (*init)(struct sd_instance *sd);  // >= 0 accepts the codec
    void (*decode)(struct sd_instance *sd, struct demux_packet *packet);
    void (*reset)(struct sd_instance *sd);
    void (*select)(struct sd_instance *sd, bool selected);
    void (*uninit)(struct sd_instance *sd);
    bool (*accepts_packet)(struct sd_instance *sd, double pts);
    int (*control)(struct sd_instance *sd, enum sd_ctrl cmd, void *arg);
    struct sub_bitmaps *(*get_bitmaps)(struct sd_instance *sd, struct osd_res dim, int format, double pts);
    char *(*get_text)(struct sd_instance *sd, double pts, enum sd_text_type type);
    struct sub_times (*get_times)(struct sd_instance *sd, double pts);
};

// One decoder: allocator root, owned by the wrapper.
struct sd_instance {
    struct qov_global *global;
    struct qv_log *log;
    struct qv_subtitle_opts *opts;
    struct qv_subtitle_shared_opts *shared_opts;
    const struct sd_functions *driver;
    void *priv;
    int order;
    struct attachment_list *attachments;
    struct qv_codec_params *codec;
    bool preload_ok;  // cleared when preloaded packets must be decoded again
};

extern const struct sd_functions sd_lavc;
extern const struct sd_functions sd_ass;
