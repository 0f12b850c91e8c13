// The bitmap subtitle decoder's state, shared by its source files.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "sub/osd.h"
#include "sub/sd.h"
#include "video/image_params.h"
#include "video/out/bitmap_packer.h"

#define SD_LAVC_MAX_QUEUE 4
#define SD_LAVC_MAX_SEEKPOINTS 10000

struct sd_lavc_sub {
    bool valid;
    AVSubtitle avsub;
    int count;
    struct sub_bitmap *inbitmaps;
    struct qv_image *data;
    int bound_w, bound_h;
    int src_w, src_h;
    double pts, endpts;
    int64_t id;
};

struct sd_lavc_seekpoint {
    double pts, endpts;
};

struct sd_lavc_priv {
    struct qv_codec_params *codec;
    AVCodecContext *avctx;
    AVPacket *avpkt;
    AVRational pkt_timebase;
    struct sd_lavc_sub subs[SD_LAVC_MAX_QUEUE];
    struct sub_bitmap *outbitmaps;
    struct sub_bitmap *prevret;
    int prevret_num;
    int64_t displayed_id;
    int64_t new_id;
    struct qv_image_params video_params;
    double current_pts;
    struct sd_lavc_seekpoint *seekpoints;
    int num_seekpoints;
    struct bitmap_packer *packer;
};

// Converts a decoded subtitle's rectangles into packed premultiplied BGRA.
void sd_lavc_read_sub(struct sd_instance *sd, struct sd_lavc_sub *sub);
void sd_lavc_clear_sub(struct sd_lavc_sub *sub);
// Palette of a rectangle: at most 256 entries and at most the decoder's
// count, premultiplied (grey with "sub-gray"); missing entries are 0.
void sd_lavc_convert_palette(const AVSubtitleRect *r, bool gray, uint32_t out[256]);
