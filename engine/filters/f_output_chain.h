// The output chain: the filter between a decoder and an audio or video
// output. It runs the user's filter list and the automatic filters the
// playback needs, converts the result into a format the output accepts,
// reports format changes and the end of the stream to its owner, and routes
// commands and speed changes to the right filters.
//
// Video: "in", "userdeint", the user filters, "autovflip", "autorotate",
// "convert", "out". Audio: "in", the user filters, "userspeed", "convert",
// "out". Every stage sits in a wrapper that bypasses a filter once it failed.
#pragma once

#include <stdbool.h>

#include "video/image_params.h"

struct ao;
struct m_obj_settings;
struct qv_aframe;
struct qv_filter;
struct qv_filter_command;
struct vo;

enum qv_output_chain_type {
    QV_OUTPUT_CHAIN_VIDEO = 1,  // frames QV_FRAME_VIDEO, log prefix "!vf"
    QV_OUTPUT_CHAIN_AUDIO = 2,  // frames QV_FRAME_AUDIO, log prefix "!af"
};

// The part the owner sees.
struct qv_output_chain {
    struct qv_filter *f;  // kind "output_chain", public pins "in" and "out"
    bool got_output_eof;  // the last frame that left the chain was EOF
    // The final converter failed: no format the output accepts is reachable.
    bool failed_output_conversion;
    bool reconfig_happened;  // some stage saw a new format; the owner clears it

    // Video.
    struct qv_image_params input_params, output_params;
    double container_fps;  // set and read by the owner only
    // Called with the pts of every video frame entering the chain; optional.
    void (*update_subtitles)(void *ctx, double pts);
    void *update_subtitles_ctx;

    // Audio: formats (data-less frames) entering the chain and wanted by the
    // converter.
    struct qv_aframe *input_aformat, *output_aformat;
    // The converter met a new format and waits for qv_output_chain_set_ao.
    bool ao_needs_update;
};

// A chain of the type under parent; null when its filter cannot be created.
struct qv_output_chain *qv_output_chain_create(struct qv_filter *parent, enum qv_output_chain_type type);
// Replaces the user filters by the enabled entries of list (may be null);
// entries equal to a running filter's keep that filter. False (having
// logged why) leaves the old filters in place.
bool qv_output_chain_update_filters(struct qv_output_chain *p, struct m_obj_settings *list);
// Attaches a video output (or none): the converter then produces what it accepts.
void qv_output_chain_set_vo(struct qv_output_chain *p, struct vo *vo);
// Attaches the audio output reopened after ao_needs_update was set.
void qv_output_chain_set_ao(struct qv_output_chain *p, struct ao *ao);
// Resets every stage and forgets failures (and, for audio, the output).
void qv_output_chain_reset_harder(struct qv_output_chain *p);
// Sends a command to the user filter with the label ("all": every user
// filter, text commands only); false when none took it.
bool qv_output_chain_command(struct qv_output_chain *p, const char *target, struct qv_filter_command *cmd);
// Playback speed, resampling speed and drop speed; each must be non-zero.
void qv_output_chain_set_audio_speed(struct qv_output_chain *p, double speed, double resample, double drop);
// Seconds of media held inside the stages.
double qv_output_get_measured_total_delay(struct qv_output_chain *p);
// Whether the automatic deinterlacer deinterlaces.
bool qv_output_chain_deinterlace_active(struct qv_output_chain *p);
