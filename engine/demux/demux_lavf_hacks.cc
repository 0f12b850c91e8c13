// Per-format adjustments of the libavformat demuxer, in lookup order.
#include <string.h>

#include <initializer_list>
#include <strings.h>

#include "demux/demux_lavf.h"

static constexpr format_hack text_sub(const char *name)
{
    format_hack h{.input_format = name};
    h.read_whole_file = true;
    h.guess_charset = true;
    return h;
}

static constexpr format_hack row(const char *name)
{
    return format_hack{.input_format = name};
}

static const format_hack *format_hacks_table()
{
    static format_hack t[41];
    static bool init = [] {
        int n = 0;
        t[n++] = {.input_format = "aac", .mime_type = "audio/aacp", .min_score = 25, .analyze_secs = 0.5};
        t[n++] = {.input_format = "aac", .mime_type = "audio/aac", .min_score = 25, .analyze_secs = 0.5};
        t[n++] = {.input_format = "mp3", .mime_type = "audio/mpeg", .min_score = 24, .analyze_secs = 0.5};
        t[n] = {.input_format = "mp3", .min_score = 24};
        t[n++].score_at_end_only = true;
        t[n] = row("hls");
        t[n].lavf_opens_url = t[n].no_byte_positions = t[n].extension_picky_off = true;
        n++;
        t[n] = row("dash");
        t[n].lavf_opens_url = t[n].no_byte_positions = true;
        n++;
        t[n] = row("sdp");
        t[n].no_byte_positions = t[n].network_format = t[n].never_seekable = true;
        n++;
        for (const char *name : {"mpeg", "mpegts", "mxf", "avi", "asf"}) {
            t[n] = row(name);
            t[n++].export_stream_ids = true;
        }
        for (const char *name : {"mp4", "matroska"}) {
            t[n] = {.input_format = name, .skip_find_stream_info = true};
            t[n].export_stream_ids = t[n].no_pcm_seek_hack = true;
            n++;
        }
        t[n] = row("v4l2");
        t[n++].never_seekable = true;
        t[n] = row("rtsp");
        t[n++].unseekable_without_duration = true;
        for (const char *name : {"h264", "hevc", "vvc"})
            t[n++] = {.input_format = name, .extra_input_flags = AVFMT_NOTIMESTAMPS};
        t[n] = row("ogg");
        t[n].export_stream_ids = t[n].linearize_timestamps = true;
        n++;
        t[n] = row("jpeg_pipe");
        t[n++].single_frame_image = true;
        t[n] = row("gif");
        t[n++].preread_if_unseekable = true;
        for (const char *name : {"aqtitle", "jacosub", "microdvd", "mpl2", "mpsub", "pjs", "realtext", "sami",
                                 "srt", "stl", "subviewer", "subviewer1", "vplayer", "ass"})
            t[n++] = text_sub(name);
        t[n] = row("webvtt");
        t[n++].read_whole_file = true;
        t[n] = row("tty");
        t[n++].blacklisted = true;
        t[n] = row("image2");
        t[n++].blacklisted = true;
        t[n] = row("flac");
        t[n++].contiguous_timestamps = true;
        return n == 40;
    }();
    (void)init;
    return t;
}

bool lavf_format_has_name(const char *names, const char *name)
{
    size_t len = strlen(name);
    for (const char *p = names; p && *p;) {
        const char *end = strchr(p, ',');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n == len && !strncmp(p, name, n))
            return true;
        p = end ? end + 1 : nullptr;
    }
    return false;
}

const format_hack *lavf_find_format_hack(const char *format_names, const char *mime_type)
{
    for (const format_hack *h = format_hacks_table(); h->input_format; h++) {
        if (!lavf_format_has_name(format_names, h->input_format))
            continue;
        if (h->mime_type && strcasecmp(h->mime_type, mime_type ? mime_type : ""))
            continue;
        return h;
    }
    return nullptr;
}
