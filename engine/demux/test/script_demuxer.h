// A test-only demuxer that plays a small text table: one packet per row
// (stream, pts, dts, key frame, size, position; "-" for an absent value),
// after a header naming the streams. It counts the seeks, track switches
// and closes the front end asks of it, so tests see what reached the
// "source". Also lines "meta <pts> <key>=<value>" (a timed tag change of
// the tag stream, sent when the reading reaches that row) and
// "chapter <pts> <title>".
//
//   #script
//   stream video          (or audio, sub; "still", "cover" flags follow)
//   stream audio
//   seekable no           (default yes)
//   0 0.00 0.00 1 1000 0
//   1 0.00 - 1 200 1000
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "stream/stream.h"
#include "ta/ta.h"

namespace script_demux {

struct Row {
    bool is_meta = false;
    int stream = 0;
    double pts = QV_NOPTS_VALUE, dts = QV_NOPTS_VALUE;
    bool key = false;
    int size = 0;
    int64_t pos = -1;
    std::string key_name, value; // meta rows
};

// What the front end did to the descriptor; shared with the test.
struct Counters {
    std::atomic<int> seeks{0};
    std::atomic<int> switched{0};
    std::atomic<int> closes{0};
    std::atomic<int> reads{0};
    std::atomic<double> last_seek_pts{0};
};

inline Counters counters;

struct Priv {
    std::vector<Row> rows;
    std::vector<sh_stream *> streams;
    size_t next = 0;
};

inline double parse_time(const char *s)
{
    return strcmp(s, "-") ? atof(s) : QV_NOPTS_VALUE;
}

inline bool parse_header(demuxer *d, Priv *p, const char *line)
{
    char kind[16] = {0}, f1[16] = {0}, f2[16] = {0};
    if (sscanf(line, "stream %15s %15s %15s", kind, f1, f2) >= 1) {
        enum stream_type t = !strcmp(kind, "video") ? SH_VIDEO : !strcmp(kind, "audio") ? SH_AUDIO : SH_SUB;
        sh_stream *sh = demux_alloc_sh_stream(t);
        sh->codec->codec = t == SH_VIDEO ? "h264" : t == SH_AUDIO ? "aac" : "subrip";
        std::string flags = std::string(f1) + " " + f2;
        sh->is_still_image = flags.find("still") != std::string::npos;
        if (flags.find("cover") != std::string::npos) {
            sh->attached_picture = new_demux_packet_from(nullptr, "cover", 5);
            sh->attached_picture->keyframe = true;
        }
        demux_add_sh_stream(d, sh);
        p->streams.push_back(sh);
        return true;
    }
    if (!strncmp(line, "seekable no", 11)) {
        d->seekable = false;
        return true;
    }
    char title[64] = {0};
    double t;
    if (sscanf(line, "chapter %lf %63[^\n]", &t, title) >= 1) {
        demuxer_add_chapter(d, title, (uint64_t)-1, t);
        return true;
    }
    return false;
}

inline bool parse_row(Priv *p, const char *line)
{
    Row r;
    char key[64] = {0}, value[128] = {0};
    double t;
    if (sscanf(line, "meta %lf %63[^=]=%127[^\n]", &t, key, value) >= 2) {
        r.is_meta = true;
        r.pts = t;
        r.key_name = key;
        r.value = value;
        p->rows.push_back(r);
        return true;
    }
    char pts[32], dts[32], pos[32];
    int key_flag = 0;
    if (sscanf(line, "%d %31s %31s %d %d %31s", &r.stream, pts, dts, &key_flag, &r.size, pos) != 6)
        return false;
    r.pts = parse_time(pts);
    r.dts = parse_time(dts);
    r.key = key_flag;
    r.pos = strcmp(pos, "-") ? atoll(pos) : -1;
    p->rows.push_back(r);
    return true;
}

inline int open(demuxer *d, enum demux_check)
{
    bstr all_text = stream_read_complete(d->stream, nullptr, 64 << 20);
    bstr text = all_text;
    if (!bstr_eatstart(&text, bstr0("#script\n"))) {
        ta_free(all_text.start);
        return -1;
    }
    Priv *p = new Priv;
    d->priv = p;
    std::string all((const char *)text.start, text.len);
    ta_free(all_text.start);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? all.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (!parse_header(d, p, line.c_str()) && !parse_row(p, line.c_str()))
            fprintf(stderr, "script: bad line '%s'\n", line.c_str());
    }
    double end_ts = 0;
    for (const Row &r : p->rows)
        end_ts = QV_MAX(end_ts, r.pts == QV_NOPTS_VALUE ? r.dts : r.pts);
    d->duration = end_ts;
    d->filetype = "script";
    return 0;
}

inline demux_packet *make_packet(demuxer *d, const Row &r, size_t index)
{
    demux_packet *dp = new_demux_packet(d->packet_pool, r.size);
    memset(dp->buffer, (int)(index & 0xff), r.size);
    if (r.size >= 4)
        memcpy(dp->buffer, &index, 4); // the row number, for identity checks
    dp->stream = r.stream;
    dp->pts = r.pts;
    dp->dts = r.dts;
    dp->keyframe = r.key;
    dp->pos = r.pos;
    return dp;
}

inline bool read_packet(demuxer *d, demux_packet **pkt)
{
    Priv *p = (Priv *)d->priv;
    counters.reads++;
    while (p->next < p->rows.size()) {
        size_t index = p->next++;
        const Row &r = p->rows[index];
        if (r.is_meta) {
            qv_tags *tags = ta_xnew(nullptr, qv_tags);
            qv_tags_set_str(tags, r.key_name.c_str(), r.value.c_str());
            demux_stream_tags_changed(d, p->streams.empty() ? nullptr : p->streams[0], tags, r.pts);
            continue;
        }
        *pkt = make_packet(d, r, index);
        return true;
    }
    return false;
}

// Resumes at the last key frame of stream 0 at or before the target (or
// the first at or after it with DEMUX_SEEK_FORWARD).
inline void seek(demuxer *d, double pts, int flags)
{
    Priv *p = (Priv *)d->priv;
    counters.seeks++;
    counters.last_seek_pts = pts;
    if (flags & DEMUX_SEEK_FRACTION)
        pts *= d->duration;
    size_t target = 0;
    bool found = false;
    for (size_t n = 0; n < p->rows.size(); n++) {
        const Row &r = p->rows[n];
        if (r.is_meta || r.stream != 0 || !r.key)
            continue;
        bool at_or_after = r.pts >= pts;
        if (flags & DEMUX_SEEK_FORWARD ? at_or_after : (r.pts <= pts || !found)) {
            target = n;
            found = true;
        }
        if ((flags & DEMUX_SEEK_FORWARD && found) || r.pts > pts)
            break;
    }
    p->next = found ? target : p->rows.size();
}

inline void switched_tracks(demuxer *)
{
    counters.switched++;
}

inline void close(demuxer *d)
{
    counters.closes++;
    delete (Priv *)d->priv;
}

inline const demuxer_desc desc = {
    .name = "script",
    .desc = "test script",
    .open = open,
    .read_packet = read_packet,
    .close = close,
    .seek = seek,
    .switched_tracks = switched_tracks,
};

// Writes a table: video at fps with a key frame every gop_secs, audio
// packets every audio_step seconds, interleaved by time; positions grow
// with the sizes.
struct Builder {
    std::string head = "#script\n";
    struct Item {
        double t;
        int stream;
        bool key;
        int size;
        std::string meta = {}; // a "meta" row when set
    };
    std::vector<Item> items;

    Builder &stream(const char *line)
    {
        head += std::string("stream ") + line + "\n";
        return *this;
    }
    Builder &video(int index, double secs, double fps, double gop_secs, int size, int key_size = 0)
    {
        int per_gop = (int)(gop_secs * fps + 0.5);
        for (int n = 0; n < (int)(secs * fps + 0.5); n++)
            items.push_back({n / fps, index, n % per_gop == 0, n % per_gop == 0 && key_size ? key_size : size});
        return *this;
    }
    Builder &audio(int index, double from, double secs, double step, int size)
    {
        for (int n = 0; n < (int)((secs - from) / step + 0.5); n++)
            items.push_back({from + n * step, index, true, size});
        return *this;
    }
    Builder &event(int index, double t, int size = 40)
    {
        items.push_back({t, index, true, size});
        return *this;
    }
    // A tag change of the tag stream, read when the reading reaches t.
    Builder &meta(double t, const char *key_value)
    {
        items.push_back({t, -1, false, 0, key_value});
        return *this;
    }
    std::string text(std::string extra = "") const
    {
        std::vector<Item> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Item &a, const Item &b) { return a.t < b.t; });
        std::string out = head + extra;
        int64_t pos = 0;
        char line[128];
        for (const Item &i : sorted) {
            if (!i.meta.empty()) {
                snprintf(line, sizeof(line), "meta %.6f %s\n", i.t, i.meta.c_str());
                out += line;
                continue;
            }
            snprintf(line, sizeof(line), "%d %.6f %.6f %d %d %lld\n", i.stream, i.t, i.t, i.key, i.size,
                     (long long)pos);
            out += line;
            pos += i.size;
        }
        return out;
    }
};

}  // namespace script_demux
