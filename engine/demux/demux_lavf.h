// The libavformat demuxer's private state, its per-format adjustments and
// its option group, shared by the files that make it up.
#pragma once

#include <stdint.h>

#include "common/compat/libavformat.h"
#include "demux/demux.h"

struct stream;

// Adjustments for one libavformat input format (a row of format_hacks).
struct format_hack {
    const char *input_format = nullptr; // one of the format's comma-separated names
    const char *mime_type = nullptr;    // applies only with this MIME type; null: any
    int32_t min_score = 0;              // a lower acceptance score; 0: none
    float analyze_secs = 0;             // "analyzeduration" when the option is 0
    bool skip_find_stream_info = false;
    uint32_t extra_input_flags = 0;     // OR-ed into the format's flags
    bool score_at_end_only : 1 = false; // min_score only once probing ran out of data
    bool blacklisted : 1 = false;
    bool lavf_opens_url : 1 = false;   // libavformat opens the URL itself
    bool export_stream_ids : 1 = false;
    bool read_whole_file : 1 = false;
    bool guess_charset : 1 = false;    // text subtitles: convert to UTF-8 first
    bool no_byte_positions : 1 = false;
    bool linearize_timestamps : 1 = false;
    bool network_format : 1 = false;
    bool never_seekable : 1 = false;
    bool no_pcm_seek_hack : 1 = false;
    bool unseekable_without_duration : 1 = false;
    bool preread_if_unseekable : 1 = false;
    bool single_frame_image : 1 = false;
    bool extension_picky_off : 1 = false;
    // Packets follow each other without gaps: a packet whose time is not
    // the end of the one before gets that end (timestamps some encoders
    // wrote wrongly would otherwise run far ahead of the audio).
    bool contiguous_timestamps : 1 = false;
};

// The row for a probed format (any of its names) and MIME type; null.
const format_hack *lavf_find_format_hack(const char *format_names, const char *mime_type);
// Whether name is one of the comma-separated names.
bool lavf_format_has_name(const char *names, const char *name);

struct demux_lavf_opts {
    int probesize;
    int probeinfo;
    char *format;
    double analyzeduration;
    int buffersize;
    bool allow_mimetype;
    int probescore;
    bool hacks;
    char **avopts;
    char *sub_cp;
    int rtsp_transport;
    int linearize_ts;
    bool propagate_opts;
};
extern const struct m_sub_options demux_lavf_conf;

struct lavf_stream_entry {
    struct sh_stream *sh;
    double last_key_pts;
    double highest_pts;
    double ts_offset;
    double next_pts;  // the end of the last packet (contiguous_timestamps)
};

struct lavf_nested_io {
    AVIOContext *io;
    int64_t bytes_reported;
};

struct lavf_state {
    struct stream *stream;
    bool owns_stream;
    char *lavf_url;
    format_hack hack;
    const AVInputFormat *avif;
    int avif_flags;
    AVFormatContext *avfc;
    AVIOContext *pb;
    lavf_stream_entry *streams;
    int num_streams;
    double max_seek_preroll;
    demux_lavf_opts *opts;
    bool pcm_hack_disabled;
    AVStream *pcm_hack_stream;
    int pcm_hack_packet_size;
    int linearize;
    bool timestamps_fixed;
    int retry_count;
    AVDictionary *open_options;
    lavf_nested_io *nested_ios;
    int num_nested;
    int (*saved_io_open)(AVFormatContext *s, AVIOContext **pb, const char *url, int flags,
                         AVDictionary **options);
    int (*saved_io_close2)(AVFormatContext *s, AVIOContext *pb);
};

extern const struct demuxer_desc demuxer_desc_lavf;
// The open operation: 0 accepts the source, -1 refuses it.
int lavf_open_entry(struct demuxer *demuxer, enum demux_check check);

// Exports the libavformat streams not yet exported, then applies the track
// selection to them.
void lavf_add_new_streams(struct demuxer *demuxer);
void demux_lavf_switched_tracks(struct demuxer *demuxer);

// The callbacks handed to libavformat; all take the demuxer as opaque.
int lavf_io_read(void *opaque, uint8_t *buf, int size);
int64_t lavf_io_seek(void *opaque, int64_t pos, int whence);
int64_t lavf_io_read_seek(void *opaque, int stream_idx, int64_t ts, int flags);
int lavf_interrupt_cb(void *opaque);
int lavf_nested_io_open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **opts);
int lavf_nested_io_close2(AVFormatContext *s, AVIOContext *pb);
int lavf_block_io_open(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **opts);
void lavf_update_read_stats(struct demuxer *demuxer);
// Options that must not follow a nested open to another host.
bool lavf_nested_option_is_host_bound(const char *key);
// Whether two URLs name the same host (both without host count as equal).
bool lavf_same_host(const char *a, const char *b);
