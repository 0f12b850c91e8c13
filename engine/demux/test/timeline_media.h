// Media for timeline tests, made with the ffmpeg tool when first asked
// for, and a front-end reader that collects packets of every stream in
// step.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "demux/test/demux_env.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace qov_test {

struct TimelineMedia {
    TempDir tmp{"qov-timeline"};
    std::string dir = tmp.path;
    std::map<std::string, std::string> recipes;
    TimelineMedia()
    {
        // Two seconds of H.264 with B-frames (keyframes every 12 frames)
        // and AAC; video alone and audio alone; a tone in WAV and FLAC.
        std::string video = "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 ";
        std::string audio = "-f lavfi -i sine=duration=2:sample_rate=48000 ";
        std::string h264 = "-c:v libx264 -preset ultrafast -bf 2 -g 12 ";
        recipes["clip.mp4"] = video + audio + h264 + "-c:a aac ";
        recipes["video.mp4"] = video + h264;
        recipes["raw.h264"] = video + h264 + "-f h264 "; // no container: no known duration
        recipes["audio.m4a"] = audio + "-c:a aac ";
        recipes["tone.wav"] = "-f lavfi -i sine=duration=6:sample_rate=8000 -c:a pcm_s16le ";
        recipes["tone.flac"] = "-f lavfi -i sine=duration=6:sample_rate=8000 -c:a flac ";
    }
    std::string path(const std::string &name)
    {
        std::string file = dir + "/" + name;
        if (access(file.c_str(), F_OK) != 0) {
            auto res = run_process({"/bin/sh", "-c", "ffmpeg -nostdin -v error -y " + recipes[name] + file});
            EXPECT_EQ(access(file.c_str(), F_OK), 0) << "ffmpeg did not make " << name << ": " << res.out;
        }
        return file;
    }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string file = dir + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
};

inline TimelineMedia &timeline_media()
{
    static TimelineMedia m;
    return m;
}

struct TimelinePkt {
    int stream;
    double pts, dts;
    int64_t pos;
    bool key;
    double clip_start, clip_end;
};

struct TimelineEnv : DemuxEnv {
    demuxer *open_url(const std::string &url, bool threaded = true)
    {
        demux_open_params params = {};
        params.is_top_level = true;
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        d = demux_open_url(url.c_str(), &params, nullptr, global);
        if (!d)
            return nullptr;
        demux_set_wakeup_cb(d, wakeup_cb, this);
        for (int n = 0; n < demux_get_num_stream(d); n++)
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, true);
        if (threaded)
            demux_start_thread(d);
        return d;
    }

    // Packets of every selected stream up to timeline position `until`
    // (decode order), read in steps of half a second so that no stream
    // runs far ahead of the others.
    std::map<int, std::vector<TimelinePkt>> read_until(double until, std::map<int, std::vector<TimelinePkt>> res = {})
    {
        std::map<int, bool> ended;
        for (double t = 0.5;; t += 0.5) {
            bool all_done = true;
            for (int n = 0; n < demux_get_num_stream(d); n++) {
                sh_stream *s = sh(n);
                if (!demux_stream_is_selected(s))
                    continue;
                std::vector<TimelinePkt> &list = res[n];
                while (!ended[n] && (list.empty() || ts_of(list.back()) < QV_MIN(t, until))) {
                    demux_packet *pkt = nullptr;
                    int r = read(s, &pkt);
                    if (r <= 0) {
                        ended[n] = true;
                        break;
                    }
                    list.push_back({n, pkt->pts, pkt->dts, pkt->pos, pkt->keyframe, pkt->clip_start, pkt->clip_end});
                    free_demux_packet(pkt);
                }
                all_done &= ended[n] || ts_of(list.back()) >= until;
            }
            if (all_done || t > until + 100)
                return res;
        }
    }

    static double ts_of(const TimelinePkt &p) { return p.dts != QV_NOPTS_VALUE ? p.dts : p.pts; }
};

}  // namespace qov_test
