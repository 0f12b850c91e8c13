// Option records of the decoder wrapper.
#pragma once

#include <stdbool.h>
#include <stdint.h>

struct dec_queue_opts {
    bool use_queue;
    int64_t max_bytes;
    int64_t max_samples;
    double max_duration;
};

struct dec_wrapper_opts {
    bool correct_pts;
    double force_fps;
    char *audio_decoders;
    char *video_decoders;
    char *audio_spdif;
    int video_rotate;
    double movie_aspect;
    int aspect_method;
    struct dec_queue_opts *vdec_queue_opts;
    struct dec_queue_opts *adec_queue_opts;
    int64_t video_reverse_size;
    int64_t audio_reverse_size;
};
