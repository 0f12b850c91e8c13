// Test and benchmark support: the producing side of an output's frame queue,
// a filter graph owned by the caller's thread whose source writes the frames
// given to it, one per request.
#pragma once

#include <deque>

#include "audio/aframe.h"
#include "audio/format.h"
#include "audio/out/ao.h"
#include "filters/async_queue.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"

struct ao_queue_feeder {
    std::deque<qv_frame> frames;
    qv_filter *root = nullptr;
    qv_filter *src = nullptr;

    ao_queue_feeder(qov_global *global, ao *out)
    {
        static const qv_filter_info source_info = {
            .name = "feeder",
            .priv_size = sizeof(ao_queue_feeder *),
            .process =
                [](qv_filter *f) {
                    ao_queue_feeder *self = *(ao_queue_feeder **)f->priv;
                    if (!self->frames.empty() && qv_pin_in_needs_data(f->ppins[0])) {
                        qv_pin_in_write(f->ppins[0], self->frames.front());
                        self->frames.pop_front();
                    }
                },
        };
        root = qv_filter_create_root(global);
        src = qv_filter_create(root, &source_info);
        *(ao_queue_feeder **)src->priv = this;
        qv_filter_add_pin(src, QV_PIN_OUT, "out");
        qv_filter *in = qv_async_queue_create_filter(root, QV_PIN_IN, ao_get_queue(out));
        qv_pin_connect(in->pins[0], src->pins[0]);
    }
    ~ao_queue_feeder()
    {
        for (qv_frame &f : frames)
            qv_frame_unref(&f);
        ta_free(root);
    }
    ao_queue_feeder(const ao_queue_feeder &) = delete;
    ao_queue_feeder &operator=(const ao_queue_feeder &) = delete;

    // Queues a frame and moves what fits into the output's queue.
    void push(qv_frame f)
    {
        frames.push_back(f);
        run();
    }
    void run()
    {
        qv_filter_wakeup(src);
        for (int n = 0; n < 1000 && qv_filter_graph_run(root); n++) {
        }
    }
};

// Stereo 48 kHz audio of a format, zero-filled.
inline qv_frame ao_silence_frame(int format, int samples)
{
    qv_aframe *f = qv_aframe_create();
    qv_chmap stereo;
    qv_chmap_from_str(&stereo, bstr0("stereo"));
    qv_aframe_set_format(f, format);
    qv_aframe_set_chmap(f, &stereo);
    qv_aframe_set_rate(f, 48000);
    if (!qv_aframe_alloc_data(f, samples)) {
        ta_free(f);
        return QV_NO_FRAME;
    }
    qv_aframe_set_silence(f, 0, samples);
    return qv_make_frame(QV_FRAME_AUDIO, f);
}

// Benchmark references: a twin of each frame queued through a feeder, made
// the same way at the same time and read in the same order. A device
// callback copies out of a queue of audio written well before; a reference
// that copied one small block again and again would read it from the first
// level cache every time, which no read of the queue can, and so would do
// less work than any callback could.
struct ao_twin_frames {
    std::deque<qv_frame> frames;
    size_t frame = 0, offset = 0;

    ao_twin_frames() = default;
    ~ao_twin_frames() { clear(); }
    ao_twin_frames(const ao_twin_frames &) = delete;
    ao_twin_frames &operator=(const ao_twin_frames &) = delete;

    void clear()
    {
        for (qv_frame &f : frames)
            qv_frame_unref(&f);
        frames.clear();
        frame = offset = 0;
    }
    // Queues about samples of silence in frames of frame_samples through
    // feed, keeping a twin of each; returns the samples queued.
    int fill(ao_queue_feeder &feed, int format, int samples, int frame_samples)
    {
        clear();
        int n = 0;
        for (; n < samples; n += frame_samples) {
            feed.frames.push_back(ao_silence_frame(format, frame_samples));
            frames.push_back(ao_silence_frame(format, frame_samples));
        }
        feed.run();
        return n;
    }
    // The next bytes of the twins' first plane, as a read of that many
    // bytes would take them from the queue (whole frames divide bytes).
    const uint8_t *next(size_t bytes)
    {
        qv_aframe *af = (qv_aframe *)frames[frame].data;
        const uint8_t *src = qv_aframe_get_data_ro(af)[0] + offset;
        offset += bytes;
        if (offset >= (size_t)qv_aframe_get_size(af) * qv_aframe_get_sstride(af)) {
            offset = 0;
            frame = (frame + 1) % frames.size();
        }
        return src;
    }
};
