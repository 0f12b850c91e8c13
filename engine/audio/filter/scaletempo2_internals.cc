// The WSOLA time-stretcher of "scaletempo2".
#include "audio/filter/scaletempo2_internals.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "misc/qv_assert.h"
#include "options/tables/rows.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_scaletempo2_opts

const struct m_option qv_scaletempo2_options[] = {
    {OPT("search-interval", float, 0, search_interval_ms), OPT_RANGE(1, 1000)},
    {OPT("window-size", float, 0, window_size_ms), OPT_RANGE(1, 1000)},
    {OPT("min-speed", float, 0, min_speed), OPT_RANGE(0, FLT_MAX)},
    {OPT("max-speed", float, 0, max_speed), OPT_RANGE(0, FLT_MAX)},
    {},
};

const qv_scaletempo2_opts qv_scaletempo2_opts_defaults = {
    .search_interval_ms = 40,
    .window_size_ms = 12,
    .min_speed = 0.25,
    .max_speed = 8.0,
};

namespace {

float **alloc_planes(void *parent, int channels, int size)
{
    float **planes = ta_xznew_array(parent, float *, channels);
    for (int ch = 0; ch < channels; ch++)
        planes[ch] = ta_xznew_array(planes, float, size);
    return planes;
}

void hann(float *w, int n)
{
    for (int k = 0; k < n; k++)
        w[k] = 0.5f * (1.0f - cosf(2.0f * (float)M_PI * k / n));
}

int frames_needed(qv_scaletempo2 *p, double rate)
{
    int search_start = (int)(p->output_position + p->hop_size * rate - p->search_center_offset + 0.5);
    return std::max(p->target_index + p->window_size, search_start + p->search_block_size);
}

void grow_input(qv_scaletempo2 *p, int frames)
{
    if (frames <= p->input_buffer_size)
        return;
    int size = (int)ta_calc_prealloc_elems(frames);
    for (int ch = 0; ch < p->channels; ch++) {
        float *plane = p->input_buffer[ch];
        p->input_buffer[ch] = ta_xresize_array(p->input_buffer, plane, size);
    }
    p->input_buffer_size = size;
}

void seek_buffer(qv_scaletempo2 *p, int frames)
{
    qv_assert(p->input_buffer_frames >= frames);
    p->input_buffer_frames -= frames;
    if (p->input_final_frames > 0)
        p->input_final_frames = std::max(0, p->input_final_frames - frames);
    for (int ch = 0; ch < p->channels; ch++) {
        memmove(p->input_buffer[ch], p->input_buffer[ch] + frames, p->input_buffer_frames * sizeof(float));
    }
}

void remove_old_input_frames(qv_scaletempo2 *p)
{
    int earliest = std::min(p->target_index, p->search_block_index);
    if (earliest <= 0)
        return;
    seek_buffer(p, earliest);
    p->target_index -= earliest;
    p->search_block_index -= earliest;
    p->output_position -= earliest;
}

void peek_audio_with_zero_prepend(qv_scaletempo2 *p, int read_offset, float **dest, int dest_frames)
{
    qv_assert(read_offset + dest_frames <= p->input_buffer_frames);
    int write_offset = 0;
    if (read_offset < 0) {
        int zeros = std::min(-read_offset, dest_frames);
        for (int ch = 0; ch < p->channels; ch++)
            memset(dest[ch], 0, zeros * sizeof(float));
        write_offset = zeros;
        read_offset = 0;
    }
    for (int ch = 0; ch < p->channels; ch++) {
        memcpy(dest[ch] + write_offset, p->input_buffer[ch] + read_offset,
               (dest_frames - write_offset) * sizeof(float));
    }
}

// Sums of squares of every window_size block of the search block, per channel.
void compute_candidate_energies(qv_scaletempo2 *p, float *target_energy)
{
    int n = p->candidate_count, w = p->window_size;
    for (int ch = 0; ch < p->channels; ch++) {
        const float *s = p->search_block[ch], *t = p->target_block[ch];
        float et = 0, ec = 0;
        for (int k = 0; k < w; k++) {
            et += t[k] * t[k];
            ec += s[k] * s[k];
        }
        target_energy[ch] = et;
        float *e = p->candidate_energies + ch * n;
        e[0] = ec;
        for (int i = 1; i < n; i++) {
            ec += s[i + w - 1] * s[i + w - 1] - s[i - 1] * s[i - 1];
            e[i] = ec;
        }
    }
}

// Dot product in eight running sums, which the compiler can keep in one
// vector register.
float dot_product(const float *a, const float *b, int n)
{
    float sums[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        for (int j = 0; j < 8; j++)
            sums[j] += a[k + j] * b[k + j];
    }
    float dot = 0;
    for (; k < n; k++)
        dot += a[k] * b[k];
    for (int j = 0; j < 8; j++)
        dot += sums[j];
    return dot;
}

float similarity(qv_scaletempo2 *p, const float *target_energy, int i)
{
    float sim = 0;
    for (int ch = 0; ch < p->channels; ch++) {
        const float *s = p->search_block[ch] + i, *t = p->target_block[ch];
        float dot = dot_product(t, s, p->window_size);
        float et = target_energy[ch], ec = p->candidate_energies[ch * p->candidate_count + i];
        sim += dot * et / sqrtf(et * ec + 1e-12f);
    }
    return sim;
}

struct exclusion {
    int lo, hi;
    bool has(int i) const { return i >= lo && i <= hi; }
};

// Every fifth candidate, refined by parabolas through local maxima.
int decimated_search(qv_scaletempo2 *p, const float *te, exclusion ex)
{
    const int step = 5, n = p->candidate_count;
    int best = 0;
    float best_sim = similarity(p, te, 0);
    if (n < 6)
        return 0;
    if (n <= 10)
        return similarity(p, te, 5) > best_sim ? 5 : 0;
    float y0 = best_sim, y1 = similarity(p, te, 5), y2 = 0;
    for (int i = 2 * step; i < n; i += step) {
        if (i > 2 * step) {
            y0 = y1;
            y1 = y2;
        }
        y2 = similarity(p, te, i);
        if ((y1 > y0 && y1 >= y2) || (y1 >= y0 && y1 > y2)) {
            float a = 0.5f * (y0 + y2) - y1, b = 0.5f * (y2 - y0);
            float x = 0, value = y1;
            if (a != 0) {
                x = -b / (2 * a);
                value = y1 + a * x * x + b * x;
            }
            int cand = i - step + (int)(step * x + 0.5f);
            if (value > best_sim && !ex.has(cand)) {
                best = cand;
                best_sim = value;
            }
        } else if (i + step >= n && y2 > best_sim && !ex.has(i)) {
            best = i;
            best_sim = y2;
        }
    }
    return best;
}

int full_search(qv_scaletempo2 *p, const float *te, exclusion ex, int lo, int hi)
{
    float best_sim = std::numeric_limits<float>::lowest();
    int best = 0;
    for (int i = lo; i <= hi; i++) {
        if (ex.has(i))
            continue;
        float sim = similarity(p, te, i);
        if (sim > best_sim) {
            best_sim = sim;
            best = i;
        }
    }
    return best;
}

// Fills best_block; returns the start of the chosen block in the input.
int get_optimal_block(qv_scaletempo2 *p)
{
    int w = p->window_size;
    if (p->target_index >= p->search_block_index &&
        p->target_index + w <= p->search_block_index + p->search_block_size) {
        peek_audio_with_zero_prepend(p, p->target_index, p->best_block, w);
        return p->target_index;
    }
    peek_audio_with_zero_prepend(p, p->target_index, p->target_block, w);
    peek_audio_with_zero_prepend(p, p->search_block_index, p->search_block, p->search_block_size);
    int last = p->target_index - p->hop_size - p->search_block_index;
    exclusion ex = {last - 80, last + 80};
    float te[64];
    float *target_energy = p->channels <= 64 ? te : ta_xnew_array(nullptr, float, p->channels);
    compute_candidate_energies(p, target_energy);
    int best = decimated_search(p, target_energy, ex);
    best = full_search(p, target_energy, ex, std::max(0, best - 5), std::min(p->candidate_count - 1, best + 5));
    if (target_energy != te)
        ta_free(target_energy);
    int start = p->search_block_index + best;
    peek_audio_with_zero_prepend(p, start, p->best_block, w);
    for (int ch = 0; ch < p->channels; ch++) {
        float *o = p->best_block[ch];
        const float *t = p->target_block[ch];
        for (int k = 0; k < w; k++)
            o[k] = o[k] * p->crossfade_window[k] + t[k] * p->crossfade_window[w + k];
    }
    return start;
}

bool run_one_wsola_iteration(qv_scaletempo2 *p, double rate)
{
    double t = p->output_position + p->hop_size * rate;
    int search_start = (int)(t - p->search_center_offset + 0.5);
    if (p->input_buffer_frames < std::max(search_start + p->search_block_size, p->target_index + p->window_size))
        return false;
    p->output_position = t;
    p->search_block_index = search_start;
    remove_old_input_frames(p);
    qv_assert(p->search_block_index + p->search_block_size <= p->input_buffer_frames);

    int start = get_optimal_block(p);
    p->target_index = start + p->hop_size;

    int hop = p->hop_size;
    for (int ch = 0; ch < p->channels; ch++) {
        float *y = p->output_buffer[ch] + p->complete_frames;
        const float *o = p->best_block[ch];
        if (p->output_started) {
            for (int k = 0; k < hop; k++) {
                y[k] = y[k] * p->hann_window[hop + k] + o[k] * p->hann_window[k];
                y[hop + k] = o[hop + k];
            }
        } else {
            memcpy(y, o, p->window_size * sizeof(float));
        }
    }
    return true;
}

int write_completed(qv_scaletempo2 *p, float **dest, int offset, int frames)
{
    int n = std::min(p->complete_frames, frames);
    for (int ch = 0; ch < p->channels; ch++) {
        memcpy(dest[ch] + offset, p->output_buffer[ch], n * sizeof(float));
        memmove(p->output_buffer[ch], p->output_buffer[ch] + n, (p->output_buffer_size - n) * sizeof(float));
    }
    p->complete_frames -= n;
    return n;
}

}  // namespace

void qv_scaletempo2_init(qv_scaletempo2 *p, int channels, int rate)
{
    p->channels = channels;
    p->rate = rate;
    p->muted_fraction = 0;
    p->candidate_count = (int)(p->opts->search_interval_ms * rate / 1000);
    p->window_size = (int)(p->opts->window_size_ms * rate / 1000);
    p->window_size += p->window_size & 1;
    p->hop_size = p->window_size / 2;
    p->search_center_offset = p->candidate_count / 2 + (p->window_size / 2 - 1);
    p->search_block_size = p->candidate_count + p->window_size - 1;

    p->hann_window = ta_xnew_array(p, float, p->window_size);
    hann(p->hann_window, p->window_size);
    p->crossfade_window = ta_xnew_array(p, float, 2 * p->window_size);
    hann(p->crossfade_window, 2 * p->window_size);
    p->output_buffer_size = p->window_size + p->hop_size;
    p->output_buffer = alloc_planes(p, channels, p->output_buffer_size);
    p->best_block = alloc_planes(p, channels, p->window_size);
    p->search_block = alloc_planes(p, channels, p->search_block_size);
    p->target_block = alloc_planes(p, channels, p->window_size);
    p->input_buffer_size = 4 * std::max(p->window_size, p->search_block_size);
    p->input_buffer = alloc_planes(p, channels, p->input_buffer_size);
    p->candidate_energies = ta_xznew_array(p, float, (size_t)channels * std::max(p->candidate_count, 1));
    qv_scaletempo2_reset(p);
}

void qv_scaletempo2_reset(qv_scaletempo2 *p)
{
    p->input_buffer_frames = 0;
    p->input_final_frames = 0;
    p->added_silence = 0;
    p->output_position = 0;
    p->search_block_index = 0;
    p->target_index = 0;
    p->complete_frames = 0;
    p->output_started = false;
}

int qv_scaletempo2_fill_input_buffer(qv_scaletempo2 *p, uint8_t **planes, int frame_size, double rate)
{
    int needed = frames_needed(p, rate) - p->input_buffer_frames;
    int take = std::min(frame_size, needed);
    if (take <= 0)
        return 0;
    grow_input(p, p->input_buffer_frames + take);
    for (int ch = 0; ch < p->channels; ch++)
        memcpy(p->input_buffer[ch] + p->input_buffer_frames, planes[ch], take * sizeof(float));
    p->input_buffer_frames += take;
    return take;
}

void qv_scaletempo2_set_final(qv_scaletempo2 *p)
{
    if (p->input_final_frames <= 0)
        p->input_final_frames = p->input_buffer_frames;
}

bool qv_scaletempo2_frames_available(qv_scaletempo2 *p, double rate)
{
    return (p->input_final_frames > 0 && p->input_final_frames > p->target_index) ||
           p->input_buffer_frames >= frames_needed(p, rate) || p->complete_frames > 0;
}

double qv_scaletempo2_get_latency(qv_scaletempo2 *p, double rate)
{
    return p->input_buffer_frames - p->output_position - p->added_silence + p->complete_frames * rate;
}

int qv_scaletempo2_fill_buffer(qv_scaletempo2 *p, float **dest, int dest_size, double rate)
{
    if (rate == 0)
        return 0;
    if (p->input_final_frames > 0) {
        int silence = frames_needed(p, rate) - p->input_buffer_frames;
        if (silence > 0) {
            grow_input(p, p->input_buffer_frames + silence);
            for (int ch = 0; ch < p->channels; ch++)
                memset(p->input_buffer[ch] + p->input_buffer_frames, 0, silence * sizeof(float));
            p->input_buffer_frames += silence;
            p->added_silence += silence;
        }
    }

    // Outside the speed range: silence, consuming input at the speed.
    if (rate < p->opts->min_speed || (p->opts->max_speed > 0 && rate > p->opts->max_speed)) {
        int m = std::min(dest_size, (int)(p->input_buffer_frames / rate));
        p->muted_fraction += m * rate;
        int skip = (int)p->muted_fraction;
        seek_buffer(p, skip);
        p->muted_fraction -= skip;
        for (int ch = 0; ch < p->channels; ch++)
            memset(dest[ch], 0, m * sizeof(float));
        return m;
    }

    // Within one window sample of 1.0: copy through.
    float w = (float)p->window_size;
    if (ceilf(w / (float)rate) >= w && ceilf(w * (float)rate) >= w) {
        if (p->output_started) {
            p->output_started = false;
            p->output_position = p->target_index;
            p->search_block_index = (int)(p->target_index - p->search_center_offset + 0.5);
            remove_old_input_frames(p);
        }
        int m = std::min(dest_size, p->input_buffer_frames - p->target_index);
        if (m < 1)
            return 0;
        for (int ch = 0; ch < p->channels; ch++)
            memcpy(dest[ch], p->input_buffer[ch] + p->target_index, m * sizeof(float));
        seek_buffer(p, m);
        return m;
    }

    int rendered = 0;
    while (true) {
        rendered += write_completed(p, dest, rendered, dest_size - rendered);
        if (rendered >= dest_size || !run_one_wsola_iteration(p, rate))
            break;
        p->complete_frames += p->hop_size;
        p->output_started = true;
    }
    return rendered;
}
