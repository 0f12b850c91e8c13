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
// operation frees them after releasing lock. The push thread frees its own,
// AO_SPENT_BATCH at a time (and all before it waits without a timeout):
// after a sleep the freeing code and the allocator's state are out of the
// caches, and paying that for one or two frames on every wake-up was most of
// what a fill cost.
#define AO_SPENT_FRAMES 64
#define AO_SPENT_BATCH 16

struct buffer_state {
    // lock guards everything but the thread fields; wakeup is broadcast when
    // playback ends or underruns.
    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    // Broadcast (with lock) when an untimed output's push thread finds the
    // queue empty or stops playing; ao_wait_written waits for it.
    pthread_cond_t written;
    // thread_lock guards wakeup_pending and quit. Never held with lock.
    pthread_mutex_t thread_lock;
    pthread_cond_t thread_wakeup;

    uint8_t *conversion_scratch;

    struct qv_async_queue *queue;
    struct qv_filter *filter_root;
    struct qv_filter *input;  // the queue's output end, read through its pin "out"
    struct qv_aframe *pending;
    // pending's planes and sample count, kept when it is taken so that a
    // read copies without asking the frame again; 0 without pending.
    uint8_t **pending_data;
    int pending_size;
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
    uint8_t **write_data;  // write_buffer's planes: it is never shared, so stays writable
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
    // The same for a pull driver's output; a push thread frees its own.
    void take_pulled(struct ao *ao);
};

// Reads up to samples from the queue into planes (null: whole-frame mode,
// the frame stays in pending); lock held.
int read_buffer(struct ao *ao, void **planes, int samples, bool *eof, bool pad);
// The push thread's body (push_thread.cc).
void *ao_push_thread(void *arg);
