// Options of the decoder wrapper and of its decoder queues.
#include <float.h>
#include <limits.h>

#include "filters/f_decoder_wrapper.h"
#include "filters/f_decoder_wrapper_priv.h"
#include "options/m_option.h"
#include "options/tables/rows.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT dec_queue_opts

static const struct m_option dec_queue_opts_list[] = {
    {OPT("enable", bool, 0, use_queue)},
    {OPT("max-secs", double, 0, max_duration), OPT_RANGE(0, DBL_MAX)},
    {OPT("max-bytes", byte_size, 0, max_bytes), OPT_RANGE(0, (double)INT64_MAX)},
    {OPT("max-samples", int64, 0, max_samples), OPT_RANGE(0, (double)INT64_MAX)},
    {},
};

static const struct dec_queue_opts vdec_queue_defaults = {
    .use_queue = false,
    .max_bytes = 512 * 1024 * 1024,
    .max_samples = 50,
    .max_duration = 2,
};

static const struct m_sub_options vdec_queue_conf = {
    .opts = dec_queue_opts_list,
    .size = sizeof(struct dec_queue_opts),
    .defaults = &vdec_queue_defaults,
};

static const struct dec_queue_opts adec_queue_defaults = {
    .use_queue = false,
    .max_bytes = 1 * 1024 * 1024,
    .max_samples = 48000,
    .max_duration = 1,
};

static const struct m_sub_options adec_queue_conf = {
    .opts = dec_queue_opts_list,
    .size = sizeof(struct dec_queue_opts),
    .defaults = &adec_queue_defaults,
};

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT dec_wrapper_opts

OPT_CHOICES(video_rotate_choices, {"no", -1});
OPT_CHOICES(aspect_method_choices, {"bitstream", 1}, {"container", 2}, {"ignore", 3});

static const struct m_option dec_wrapper_rows[] = {
    {OPT("correct-pts", bool, 0, correct_pts)},
    {OPT("container-fps-override", double, 0, force_fps), OPT_RANGE(0, DBL_MAX)},
    {OPT("ad", string, UPDATE_AUDIO_DECODER, audio_decoders), .help = decoder_list_help},
    {OPT("vd", string, UPDATE_VIDEO_DECODER, video_decoders), .help = decoder_list_help},
    {OPT("audio-spdif", string, UPDATE_AUDIO_DECODER, audio_spdif), .help = decoder_list_help},
    {OPT("video-rotate", choice, UPDATE_IMAGE_PARAMS, video_rotate), OPT_RANGE(0, 359),
     .priv = video_rotate_choices},
    {OPT("video-aspect-override", aspect, UPDATE_IMAGE_PARAMS, movie_aspect), OPT_RANGE(-2, 10)},
    {OPT("video-aspect-method", choice, UPDATE_IMAGE_PARAMS, aspect_method), .priv = aspect_method_choices},
    {OPT_GROUP("vd-queue", vdec_queue_opts, vdec_queue_conf)},
    {OPT_GROUP("ad-queue", adec_queue_opts, adec_queue_conf)},
    {OPT("video-reversal-buffer", byte_size, 0, video_reverse_size), OPT_RANGE(0, (double)INT64_MAX)},
    {OPT("audio-reversal-buffer", byte_size, 0, audio_reverse_size), OPT_RANGE(0, (double)INT64_MAX)},
    {},
};

static const struct dec_wrapper_opts dec_wrapper_defaults = {
    .correct_pts = true,
    .movie_aspect = -2.,
    .aspect_method = 2,
    .video_reverse_size = 1 * 1024 * 1024 * 1024,
    .audio_reverse_size = 64 * 1024 * 1024,
};

const struct m_sub_options dec_wrapper_conf = {
    .opts = dec_wrapper_rows,
    .size = sizeof(struct dec_wrapper_opts),
    .defaults = &dec_wrapper_defaults,
};
