// The WSOLA time-stretcher of "scaletempo2": for every output hop it searches
// the input near the ideal position for the block most like the natural
// continuation of the output, cross-fades towards it and overlap-adds it with
// a Hann window. Planar float samples; "rate" arguments are playback speeds.
#pragma once

#include <stdbool.h>
#include <stdint.h>

struct qv_scaletempo2_opts {
    float search_interval_ms;
    float window_size_ms;
    float min_speed;
    float max_speed;
};

extern const struct qv_scaletempo2_opts qv_scaletempo2_opts_defaults;
// "search-interval", "window-size", "min-speed", "max-speed", for the filter
// registry.
struct m_option;
extern const struct m_option qv_scaletempo2_options[];

struct qv_scaletempo2 {
    struct qv_scaletempo2_opts *opts;
    int channels;
    int rate;  // samples per second of the stream
    double muted_fraction;
    double output_position;
    int search_center_offset;
    int search_block_index;
    int candidate_count;
    int target_index;
    int window_size;
    int hop_size;
    int complete_frames;
    bool output_started;
    float *hann_window;
    float *crossfade_window;
    float **output_buffer;
    int output_buffer_size;
    float **best_block;
    float **search_block;
    int search_block_size;
    float **target_block;
    float **input_buffer;
    int input_buffer_size;  // capacity in frames
    int input_buffer_frames;
    int input_final_frames;
    int added_silence;
    float *candidate_energies;
};

// Allocated under p; freeing p frees the buffers.
void qv_scaletempo2_init(struct qv_scaletempo2 *p, int channels, int rate);
void qv_scaletempo2_reset(struct qv_scaletempo2 *p);
int qv_scaletempo2_fill_input_buffer(struct qv_scaletempo2 *p, uint8_t **planes, int frame_size, double rate);
void qv_scaletempo2_set_final(struct qv_scaletempo2 *p);
bool qv_scaletempo2_frames_available(struct qv_scaletempo2 *p, double rate);
int qv_scaletempo2_fill_buffer(struct qv_scaletempo2 *p, float **dest, int dest_size, double rate);
double qv_scaletempo2_get_latency(struct qv_scaletempo2 *p, double rate);
