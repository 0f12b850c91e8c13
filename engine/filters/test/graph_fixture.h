// Tiny test filters for the filter graph's tests: a probe whose process step
// records its tag and runs a test-given step, frame makers, and a graph with
// a captured log.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "audio/aframe.h"
#include "audio/format.h"
#include "common/common.h"
#include "filters/filter_internal.h"
#include "filters/frame.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"
#include "video/image.h"
#include "video/img_format.h"

namespace qov_test {

// What a probe filter does; lives in the test, outside the filter.
struct Probe {
    std::string tag;
    std::vector<std::string> *trace = nullptr;  // gets the tag per process call
    std::function<void(qv_filter *)> on_process = nullptr;
    std::function<void(qv_filter *)> on_reset = nullptr;
};

inline Probe *probe_of(qv_filter *f)
{
    return *(Probe **)f->priv;
}

inline const qv_filter_info probe_filter_info = {
    .name = "probe",
    .priv_size = sizeof(Probe *),
    .process =
        [](qv_filter *f) {
            Probe *p = probe_of(f);
            if (p->trace)
                p->trace->push_back(p->tag);
            if (p->on_process)
                p->on_process(f);
        },
    .reset =
        [](qv_filter *f) {
            Probe *p = probe_of(f);
            if (p->trace)
                p->trace->push_back(p->tag + ":reset");
            if (p->on_reset)
                p->on_reset(f);
        },
};

// A probe child with the given public pins ("in" for QV_PIN_IN, "out" for QV_PIN_OUT).
inline qv_filter *make_probe(qv_filter *parent, Probe *probe, std::vector<qv_pin_dir> pins = {})
{
    qv_filter *f = qv_filter_create(parent, &probe_filter_info);
    *(Probe **)f->priv = probe;
    for (qv_pin_dir dir : pins)
        qv_filter_add_pin(f, dir, dir == QV_PIN_IN ? "in" : "out");
    return f;
}

inline qv_frame video_frame(double pts)
{
    qv_image *img = qv_image_alloc(IMGFMT_420P, 16, 16);
    img->pts = pts;
    return qv_make_frame(QV_FRAME_VIDEO, img);
}

inline double frame_pts(qv_frame f)
{
    return qv_frame_get_pts(f);
}

// Float stereo 48 kHz audio whose samples (both channels) count up from `first`.
inline qv_aframe *counting_aframe(int samples, float first, double pts, int format = AF_FORMAT_FLOAT)
{
    qv_aframe *f = qv_aframe_create();
    qv_chmap m = {};
    qv_chmap_from_str(&m, bstr0("stereo"));
    qv_aframe_set_format(f, format);
    qv_aframe_set_chmap(f, &m);
    qv_aframe_set_rate(f, 48000);
    if (samples > 0) {
        EXPECT_TRUE(qv_aframe_alloc_data(f, samples));
        if (format == AF_FORMAT_FLOAT) {
            float *d = (float *)qv_aframe_get_data_rw(f)[0];
            for (int n = 0; n < samples; n++)
                d[2 * n] = d[2 * n + 1] = first + n;
        } else {
            memset(qv_aframe_get_data_rw(f)[0], 0, (size_t)samples * qv_aframe_get_sstride(f));
        }
    }
    qv_aframe_set_pts(f, pts);
    return f;
}

// A probe with an output pin that writes its queued frames, one per request.
struct Source {
    Probe probe;
    std::deque<qv_frame> frames;
    int written = 0;
    qv_filter *f = nullptr;

    Source(qv_filter *parent, std::vector<std::string> *trace = nullptr, const char *tag = "source")
    {
        probe.tag = tag;
        probe.trace = trace;
        probe.on_process = [this](qv_filter *flt) {
            if (!frames.empty() && qv_pin_in_needs_data(flt->ppins[0])) {
                qv_pin_in_write(flt->ppins[0], frames.front());
                frames.pop_front();
                written++;
            }
        };
        f = make_probe(parent, &probe, {QV_PIN_OUT});
    }
    ~Source()
    {
        for (qv_frame &fr : frames)
            qv_frame_unref(&fr);
    }
    qv_pin *out() { return f->pins[0]; }
    // Queues a frame, written at the next request (push wakes nobody).
    void push(qv_frame fr) { frames.push_back(fr); }
};

// The filter's answer to QV_FILTER_COMMAND_IS_ACTIVE (which it must take).
inline bool filter_is_active(qv_filter *f)
{
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_IS_ACTIVE};
    EXPECT_TRUE(qv_filter_command(f, &cmd));
    return cmd.is_active;
}

// A graph on a captured log.
struct Graph {
    LogCapture log{QV_MSGL_TRACE};
    qv_filter *root = nullptr;
    Graph() { root = qv_filter_create_root(&log.global); }
    ~Graph() { ta_free(root); }
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;
};

// Reads frames from a public output pin the root serves until EOF or until
// nothing comes any more; the frames are kept (and freed with the reader).
struct Reader {
    std::vector<qv_frame> frames;
    bool eof = false;
    bool stalled = false;

    void read_all(qv_pin *pin, int max_reads = 10000)
    {
        for (int n = 0; n < max_reads && !eof; n++) {
            qv_frame fr = qv_pin_out_read(pin);
            if (fr.type == QV_FRAME_NONE) {
                stalled = true;
                return;
            }
            if (fr.type == QV_FRAME_EOF)
                eof = true;
            else
                frames.push_back(fr);
        }
    }
    ~Reader()
    {
        for (qv_frame &fr : frames)
            qv_frame_unref(&fr);
    }
};

}  // namespace qov_test
