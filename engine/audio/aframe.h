// Audio frames: a libavutil frame that owns the reference-counted sample
// buffers, described by the engine's sample format, channel map,
// presentation time and the playback speed its samples stand for.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "audio/chmap.h"

struct AVFrame;
struct AVBufferPool;

// Freed with ta_free (its destructor frees av_frame).
struct qv_aframe {
    struct AVFrame *av_frame;  // rate, sample count, mirrored format and layout
    struct qv_chmap chmap;     // empty when not set
    int format;                // af_sample_format, 0 when not set
    double pts;                // time of the first sample, QV_NOPTS_VALUE if unknown
    double speed;              // media time per sample is speed / rate
};

// Hands out aligned sample buffers; an allocator child of its owner.
struct qv_aframe_pool {
    struct AVBufferPool *buffers;
    int buffer_size;
};

struct qv_aframe *qv_aframe_create(void);
void qv_aframe_reset(struct qv_aframe *frame);
struct qv_aframe *qv_aframe_new_ref(struct qv_aframe *frame);
bool qv_aframe_is_allocated(struct qv_aframe *frame);
void qv_aframe_config_copy(struct qv_aframe *dst, struct qv_aframe *src);
void qv_aframe_copy_attributes(struct qv_aframe *dst, struct qv_aframe *src);
void qv_aframe_unref_data(struct qv_aframe *frame);
bool qv_aframe_alloc_data(struct qv_aframe *frame, int samples);

int qv_aframe_get_format(struct qv_aframe *frame);
int qv_aframe_get_rate(struct qv_aframe *frame);
int qv_aframe_get_channels(struct qv_aframe *frame);
int qv_aframe_get_size(struct qv_aframe *frame);
double qv_aframe_get_pts(struct qv_aframe *frame);
double qv_aframe_get_speed(struct qv_aframe *frame);
bool qv_aframe_get_chmap(struct qv_aframe *frame, struct qv_chmap *out);
bool qv_aframe_config_is_valid(struct qv_aframe *frame);
bool qv_aframe_config_equals(struct qv_aframe *a, struct qv_aframe *b);

bool qv_aframe_set_format(struct qv_aframe *frame, int format);
bool qv_aframe_set_chmap(struct qv_aframe *frame, struct qv_chmap *chmap);
bool qv_aframe_set_rate(struct qv_aframe *frame, int rate);
bool qv_aframe_set_size(struct qv_aframe *frame, int samples);
void qv_aframe_set_pts(struct qv_aframe *frame, double pts);
void qv_aframe_set_speed(struct qv_aframe *frame, double factor);
void qv_aframe_mul_speed(struct qv_aframe *frame, double factor);
double qv_aframe_get_effective_rate(struct qv_aframe *frame);

int qv_aframe_get_planes(struct qv_aframe *frame);
int qv_aframe_get_sstride(struct qv_aframe *frame);
int qv_aframe_get_total_plane_samples(struct qv_aframe *frame);
uint8_t **qv_aframe_get_data_ro(struct qv_aframe *frame);
uint8_t **qv_aframe_get_data_rw(struct qv_aframe *frame);
struct AVFrame *qv_aframe_get_raw_avframe(struct qv_aframe *frame);

double qv_aframe_end_pts(struct qv_aframe *frame);
double qv_aframe_duration(struct qv_aframe *frame);
void qv_aframe_skip_samples(struct qv_aframe *f, int samples);
void qv_aframe_clip_timestamps(struct qv_aframe *frame, double start, double end);

bool qv_aframe_copy_samples(struct qv_aframe *dst, int dst_offset, struct qv_aframe *src, int src_offset,
                            int samples);
bool qv_aframe_set_silence(struct qv_aframe *frame, int offset, int samples);
bool qv_aframe_reverse(struct qv_aframe *frame);
void qv_aframe_sanitize_float(struct qv_aframe *frame);
int qv_aframe_approx_byte_size(struct qv_aframe *frame);
char *qv_aframe_format_str_buf(char *buf, size_t buf_size, struct qv_aframe *frame);

struct qv_aframe *qv_aframe_from_avframe(struct AVFrame *av_frame);
struct AVFrame *qv_aframe_to_avframe(struct qv_aframe *frame);
struct AVFrame *qv_aframe_to_avframe_and_unref(struct qv_aframe *frame);

struct qv_aframe_pool *qv_aframe_pool_create(void *ta_parent);
int qv_aframe_pool_allocate(struct qv_aframe_pool *pool, struct qv_aframe *frame, int samples);
