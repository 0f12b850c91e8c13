// The state behind a running output: the frame queue the player fills, the
// playing/paused state machine and the push thread's controls.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "audio/out/internal.h"

struct qv_aframe;
struct qv_filter;
struct stats_ctx;

// Frames that reads under lock used up. A device callback must not free (the
// allocator has locks of its own), so they wait here and the next player
// operation frees them after releasing lock.
#define AO_SPENT_FRAMES 64

struct buffer_state {
    // lock guards everything but the thread fields; wakeup is broadcast when
    // playback ends or underruns.
    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    // thread_lock guards wakeup_pending and quit. Never held with lock.
    pthread_mutex_t thread_lock;
    pthread_cond_t thread_wakeup;

    uint8_t *conversion_scratch;

    struct qv_async_queue *queue;
    struct qv_filter *filter_root;
    struct qv_filter *input;  // the queue's output end, read through its pin "out"
    struct qv_aframe *pending;
    int pending_offset;  // samples of pending already read (dropped from its start)
    struct qv_aframe *spent[AO_SPENT_FRAMES];
    int num_spent;

    bool streaming;
    bool playing;
    bool paused;
    bool device_paused;
    int64_t end_time;
    int64_t paused_remaining;
    bool resume_with_silence;
    struct qv_pcm_state pause_state;

    pthread_t thread;
    bool thread_running;
    struct qv_aframe *write_buffer;
    bool wakeup_pending;
    bool quit;

    struct stats_ctx *stats;
};

// Moves pending to the spent frames (freed at once when they are full); lock held.
void retire_pending(struct buffer_state *p);

// The spent frames taken out under lock, freed when this goes out of scope,
// which callers arrange to be after lock is released.
struct spent_frames {
    struct qv_aframe *frames[AO_SPENT_FRAMES];
    int num = 0;
    spent_frames() = default;
    spent_frames(const spent_frames &) = delete;
    spent_frames &operator=(const spent_frames &) = delete;
    ~spent_frames();
    // Takes over the spent frames of p; lock held.
    void take(struct buffer_state *p);
};

// Reads up to samples from the queue into planes (null: whole-frame mode,
// the frame stays in pending); lock held.
int read_buffer(struct ao *ao, void **planes, int samples, bool *eof, bool pad);
// The push thread's body (push_thread.cc).
void *ao_push_thread(void *arg);
