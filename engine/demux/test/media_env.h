// Demuxer tests on real media: files made with the ffmpeg tool into a
// scratch folder, opened through the front end with the libavformat
// demuxer, and ffprobe's view of files the engine wrote.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "demux/test/demux_env.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/process.h"
#include "test/support/temp_dir.h"

namespace qov_test {

inline std::string shell(const std::string &cmd)
{
    return run_process({"/bin/sh", "-c", cmd}).out;
}

// Makes the file with the ffmpeg arguments unless it exists (made once for
// the run, placed in the folder under its name); its path.
inline std::string make_media(const std::string &dir, const std::string &name, const std::string &args)
{
    std::string file = dir + "/" + name;
    if (access(file.c_str(), F_OK) != 0)
        qrb_test::place_clip(qrb_test::ffmpeg_clip_line(args, qrb_test::extension_of(name)), file);
    return file;
}

// H.264 (testsrc, one key frame every second exactly) and AAC at 8 kHz,
// in an MP4 file named after its parameters.
inline std::string make_av(const std::string &dir, const std::string &size, int fps, int seconds)
{
    std::string name = "av-" + size + "-" + std::to_string(fps) + "-" + std::to_string(seconds) + ".mp4";
    std::string gop = std::to_string(fps);
    return make_media(dir, name,
                      "-f lavfi -i testsrc=size=" + size + ":rate=" + gop + ":duration=" + std::to_string(seconds) +
                          " -f lavfi -i sine=sample_rate=8000:duration=" + std::to_string(seconds) +
                          " -c:v libx264 -preset ultrafast -g " + gop + " -keyint_min " + gop +
                          " -sc_threshold 0 -c:a aac -b:a 16k");
}

// One packet as ffprobe reports it.
struct ProbedPacket {
    int stream = -1;
    double pts = QV_NOPTS_VALUE, dts = QV_NOPTS_VALUE;
    bool key = false;
    int size = 0;
};

inline double probe_time(const std::string &v)
{
    return v == "N/A" ? QV_NOPTS_VALUE : atof(v.c_str());
}

// Every packet of the file in file order ("key=value|..." lines).
inline std::vector<ProbedPacket> probe_packets(const std::string &file)
{
    std::string text = shell("ffprobe -v error -show_entries packet=stream_index,pts_time,dts_time,flags,size "
                             "-of compact=p=0 '" + file + "'");
    std::vector<ProbedPacket> res;
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        ProbedPacket p;
        size_t f = 0;
        while (f < line.size()) {
            size_t bar = line.find('|', f);
            std::string field = line.substr(f, bar == std::string::npos ? std::string::npos : bar - f);
            f = bar == std::string::npos ? line.size() : bar + 1;
            size_t eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            std::string k = field.substr(0, eq), v = field.substr(eq + 1);
            if (k == "stream_index")
                p.stream = atoi(v.c_str());
            else if (k == "pts_time")
                p.pts = probe_time(v);
            else if (k == "dts_time")
                p.dts = probe_time(v);
            else if (k == "size")
                p.size = atoi(v.c_str());
            else if (k == "flags")
                p.key = !v.empty() && v[0] == 'K';
        }
        if (p.stream >= 0)
            res.push_back(p);
    }
    return res;
}

// One value of ffprobe's stream or format section ("codec_type", ...).
inline std::string probe_entry(const std::string &file, const std::string &entries)
{
    std::string out = shell("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 '" + file + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

struct MediaEnv : DemuxEnv {
    // Opens the file through the front end (every stream selected unless
    // select is given: one flag per stream).
    demuxer *open_file(const std::string &file, const std::vector<bool> &select = {}, bool threaded = false)
    {
        demux_open_params params = {};
        params.is_top_level = true;
        params.stream_record = true;
        params.stream_flags = STREAM_ORIGIN_DIRECT;
        d = demux_open_url(file.c_str(), &params, nullptr, global);
        for (int n = 0; d && n < demux_get_num_stream(d); n++) {
            bool on = select.empty() || (n < (int)select.size() && select[n]);
            demuxer_select_track(d, demux_get_stream(d, n), QV_NOPTS_VALUE, on);
        }
        if (d && threaded)
            demux_start_thread(d);
        return d;
    }
    std::string log_text()
    {
        std::string all;
        for (const LogEntry &e : cap.entries())
            log_seen.push_back(e);
        for (const LogEntry &e : log_seen)
            all += e.text;
        return all;
    }
    // Log lines seen so far that contain the text.
    int count_logged(const std::string &text)
    {
        log_text();
        int n = 0;
        for (const LogEntry &e : log_seen)
            n += e.text.find(text) != std::string::npos;
        return n;
    }
};

}  // namespace qov_test
