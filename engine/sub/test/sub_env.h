// Subtitle tests on real files: subtitles written by the test, converted and
// muxed by the ffmpeg tool, read through the demuxer into a dec_sub.
#pragma once

#include <stdio.h>

#include <string>

#include "demux/test/media_env.h"
#include "sub/dec_sub.h"
#include "player/track.h"
#include "test/support/temp_dir.h"

namespace qov_test {

// An output of the size with top and bottom bars, square pixels.
inline osd_res output_res(int w, int h, int mt = 0, int mb = 0)
{
    osd_res d;
    d.w = w;
    d.h = h;
    d.mt = mt;
    d.mb = mb;
    d.display_par = 1;
    return d;
}

struct SubEnv : MediaEnv {
    TempDir tmp{"qov-sub"};
    track trk = {};
    dec_sub *sub = nullptr;

    ~SubEnv() { sub_destroy(sub); }

    std::string write(const std::string &name, const std::string &text)
    {
        std::string file = tmp.path + "/" + name;
        FILE *f = fopen(file.c_str(), "wb");
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return file;
    }

    // Runs the ffmpeg tool with the arguments into the named output; its path
    // or empty on failure.
    std::string ffmpeg(const std::string &args, const std::string &name)
    {
        std::string out = tmp.path + "/" + name;
        run_process({"/bin/sh", "-c", "ffmpeg -nostdin -v error -y " + args + " '" + out + "'"});
        return access(out.c_str(), F_OK) == 0 ? out : std::string();
    }

    sh_stream *sub_stream()
    {
        for (int n = 0; d && n < demux_get_num_stream(d); n++) {
            if (demux_get_stream(d, n)->type == SH_SUB)
                return demux_get_stream(d, n);
        }
        return nullptr;
    }

    // Opens the file and creates the wrapper over its subtitle stream.
    dec_sub *open_sub(const std::string &file, int order = 0, bool threaded = false)
    {
        if (!open_file(file, {}, threaded))
            return nullptr;
        trk.stream = sub_stream();
        if (!trk.stream)
            return nullptr;
        sub = sub_create(global, &trk, nullptr, order);
        return sub;
    }

    // Reads everything up to the time.
    void read_to(double t)
    {
        bool read = false, updated = false;
        for (int i = 0; i < 1000 && !read; i++)
            sub_read_packets(sub, t, true, &read, &updated);
    }

    // Log lines of the decoder driver ("lavc" or "ass") containing the text.
    int count_driver_logged(const std::string &driver, const std::string &text)
    {
        log_text();
        int n = 0;
        for (const LogEntry &e : log_seen)
            n += e.prefix == "sub/" + driver && e.text.find(text) != std::string::npos;
        return n;
    }

    std::string text(double t, sd_text_type type = SD_TEXT_PLAIN)
    {
        char *s = sub_get_text(sub, t, type);
        std::string r = s ? s : "<null>";
        ta_free(s);
        return r;
    }
};

}  // namespace qov_test
