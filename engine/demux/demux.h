// The demuxer front end: an opened source as the player sees it, the table
// of operations every container demuxer provides, opening by probing, the
// read-ahead thread's reader interface, seeking, track selection and the
// source's metadata.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "demux/packet.h"
#include "demux/stheader.h"

struct demux_shared;
struct demux_packet_pool;
struct m_config_cache;
struct m_sub_options;
struct playlist;
struct qov_global;
struct qv_cancel;
struct qv_log;
struct qv_tags;
struct stream;
struct timeline;

// Change bits of demuxer.events.
#define DEMUX_CHANGED_INIT 1
#define DEMUX_CHANGED_STREAMS 2
#define DEMUX_CHANGED_METADATA 4
#define DEMUX_CHANGED_DURATION 8
#define DEMUX_CHANGED_ALL 0xffff

// Seek flags.
#define DEMUX_SEEK_FRACTION 2
#define DEMUX_SEEK_FORWARD 4
#define DEMUX_SEEK_CACHED_ONLY 8
#define DEMUX_SEEK_BACKWARD 16
#define DEMUX_SEEK_PRECISE 32
#define DEMUX_SEEK_BLOCK 64

// Probe levels; a lower level needs less evidence.
enum demux_check {
    DEMUX_LEVEL_FORCE = 0,
    DEMUX_LEVEL_UNSAFE = 1,
    DEMUX_LEVEL_REQUEST = 2,
    DEMUX_LEVEL_NORMAL = 3,
};

// The most cached ranges the reader state reports.
#define MAX_SEEK_RANGES 10

struct demux_seek_range {
    double start, end;
};

// The cache snapshot the player shows ("demuxer-cache-state").
struct demux_reader_state {
    bool eof, underrun, idle;
    bool bof_cached, eof_cached;
    double cache_duration;
    double reader_pts;
    double cache_end;
    struct {
        double cache_duration, reader_pts, cache_end;
    } per_type[SH_TYPE_COUNT];
    int64_t total_bytes;
    int64_t fw_bytes;
    int64_t file_cache_bytes;
    double seeking;
    int low_level_seeks;
    int64_t byte_level_seeks;
    double ts_last;
    int64_t bytes_per_second;
    int num_seek_ranges;
    struct demux_seek_range seek_ranges[MAX_SEEK_RANGES];
};

struct demux_chapter {
    int added_index;
    double pts;
    struct qv_tags *metadata; // "TITLE" is the title
    uint64_t demuxer_id;      // -1 when none
};

struct demux_attachment {
    char *name;
    char *type;
    void *data;
    unsigned int data_size;
};

struct edition_entry {
    uint64_t demuxer_id;
    bool is_default;
    struct qv_tags *metadata;
};

// Gains in dB, peaks linear.
struct replaygain_values {
    float track_gain;
    float track_peak;
    float album_gain;
    float album_peak;
};

struct demuxer;

struct demuxer_desc {
    const char *name = nullptr;
    const char *desc = nullptr;
    const struct m_sub_options *options = nullptr; // own option group, or null
    int (*open)(struct demuxer *demuxer, enum demux_check check) = nullptr;
    bool (*read_packet)(struct demuxer *demuxer, struct demux_packet **pkt) = nullptr;
    void (*drop_buffers)(struct demuxer *demuxer) = nullptr;
    void (*close)(struct demuxer *demuxer) = nullptr;
    void (*seek)(struct demuxer *demuxer, double seek_pts, int flags) = nullptr;
    void (*switched_tracks)(struct demuxer *demuxer) = nullptr;
    void (*load_timeline)(struct timeline *tl) = nullptr;
};

// The options of the demuxer front end ("demux_conf").
struct demux_settings {
    int enable_cache;
    bool disk_cache;
    int64_t max_bytes;
    int64_t max_bytes_bw;
    bool donate_fw;
    double min_secs;
    double hyst_secs;
    bool force_seekable;
    double min_secs_cache;
    bool access_references;
    int seekable_cache;
    int index_mode;
    double mf_fps;
    char *mf_type;
    bool create_ccs;
    char *record_file;
    int video_back_preroll;
    int audio_back_preroll;
    int back_batch[SH_TYPE_COUNT];
    double back_seek_size;
    char *meta_cp;
    int autocreate_playlist;
};
extern const struct m_sub_options demux_conf;

struct demux_open_params {
    bool is_top_level;
    int depth;
    char *force_format;
    // Matroska linked segments.
    int num_matroska_uids;
    void *matroska_wanted_uids;
    int matroska_wanted_segment;
    bool *matroska_was_valid;
    struct timeline *timeline;
    bool disable_timeline;
    unsigned char *init_fragment;
    int init_fragment_size;
    bool skip_stream_probe;
    bool stream_record;
    int stream_flags;
    struct stream *external_stream;
    bool may_autocreate_playlist;
    bool demuxer_failed; // output: a byte stream opened, but no demuxer accepted it
};

struct demuxer {
    const struct demuxer_desc *desc;
    const char *filetype;
    int64_t filepos;
    int64_t filesize;
    char *filename;
    bool seekable;
    bool partially_seekable;
    double start_time;
    double duration;
    bool timestamps_may_reset;
    bool all_data_read;
    bool is_network;
    bool streaming;
    int stream_origin;
    bool access_references;
    int depth;
    struct demux_settings *opts;
    struct m_config_cache *opts_cache;
    int events;
    struct edition_entry *editions;
    int num_editions;
    int edition;
    struct demux_chapter *chapters;
    int num_chapters;
    struct demux_attachment *attachments;
    int num_attachments;
    unsigned char segment_uid[16];
    uint64_t segment_edition;
    void *ordered_chapters;
    int num_ordered_chapters;
    struct playlist *playlist;
    struct qv_tags *metadata;
    void *priv;
    struct qov_global *global;
    struct qv_log *log, *glog;
    struct demux_packet_pool *packet_pool;
    struct demux_open_params *params;
    struct demux_shared *in;
    struct qv_cancel *cancel;
    struct stream *stream;
};

// Opening and freeing (player side).
struct demuxer *demux_open_url(const char *url, struct demux_open_params *params, struct qv_cancel *cancel,
                               struct qov_global *global);
// Opens with one given descriptor at level force, on a byte stream or none
// (the timeline hand-off; tests with their own descriptors).
struct demuxer *demux_open_desc(const struct demuxer_desc *desc, struct stream *stream,
                                struct demux_open_params *params, struct qv_cancel *cancel,
                                struct qov_global *global);
void demux_free(struct demuxer *demuxer);
void demux_cancel_and_free(struct demuxer *demuxer);
struct demux_free_async_state;
struct demux_free_async_state *demux_free_async(struct demuxer *demuxer);
void demux_free_async_force(struct demux_free_async_state *state);
bool demux_free_async_finish(struct demux_free_async_state *state);

void demux_start_thread(struct demuxer *demuxer);
void demux_stop_thread(struct demuxer *demuxer);
void demux_set_wakeup_cb(struct demuxer *demuxer, void (*cb)(void *ctx), void *ctx);
void demux_set_stream_wakeup_cb(struct sh_stream *sh, void (*cb)(void *ctx), void *ctx);
void demux_start_prefetch(struct demuxer *demuxer);
void demux_set_ts_offset(struct demuxer *demuxer, double offset);
void demux_update(struct demuxer *demuxer, double playback_pts);

int demux_get_num_stream(struct demuxer *demuxer);
struct sh_stream *demux_get_stream(struct demuxer *demuxer, int index);
struct sh_stream *demuxer_stream_by_demuxer_id(struct demuxer *d, enum stream_type t, int id);
bool demux_is_network_cached(struct demuxer *demuxer);
bool demux_cancel_test(struct demuxer *demuxer);

// Reading (player and decoder threads): 1 packet, 0 nothing yet (a wakeup
// follows), -1 end of stream.
int demux_read_packet_async(struct sh_stream *sh, struct demux_packet **out_pkt);
int demux_read_packet_async_until(struct sh_stream *sh, double min_pts, struct demux_packet **out_pkt);
bool demux_stream_is_selected(struct sh_stream *stream);
void demux_block_reading(struct demuxer *demuxer, bool block);
void demux_get_reader_state(struct demuxer *demuxer, struct demux_reader_state *r);
void demux_get_bitrate_stats(struct demuxer *demuxer, double *rates);
void demuxer_feed_caption(struct sh_stream *stream, struct demux_packet *dp);

// Seeking and selection.
bool demux_seek(struct demuxer *demuxer, double seek_pts, int flags);
void demux_flush(struct demuxer *demuxer);
void demuxer_select_track(struct demuxer *demuxer, struct sh_stream *stream, double ref_pts, bool selected);
void demuxer_refresh_track(struct demuxer *demuxer, struct sh_stream *stream, double ref_pts);

// Cache dumps (player thread): writes the cached packets between start and
// end (user-side times; end QV_NOPTS_VALUE goes on live) into a file; a
// null or empty file or a start of QV_NOPTS_VALUE only stops a running
// dump and gives false. Status 0 none or done, 1 running, -2 failed.
bool demux_cache_dump_set(struct demuxer *demuxer, double start, double end, const char *file);
int demux_cache_dump_get_status(struct demuxer *demuxer);
// Where a dump starting (for_end false) or ending at pts would really
// start or end; QV_NOPTS_VALUE when no cached range holds pts.
double demux_probe_cache_dump_target(struct demuxer *demuxer, double pts, bool for_end);

// Option help and per-demuxer option groups.
int demuxer_help(struct qv_log *log);
bool get_demux_sub_opts(int index, const struct m_sub_options **sub);

// Thread side: called by descriptors with their demuxer.
void demux_add_sh_stream(struct demuxer *demuxer, struct sh_stream *sh);
void demux_close_stream(struct demuxer *demuxer);
struct demux_packet *demux_read_any_packet(struct demuxer *demuxer);
void demux_report_unbuffered_read_bytes(struct demuxer *demuxer, int64_t new_bytes);
int64_t demux_get_bytes_read_hack(struct demuxer *demuxer);

// Metadata (thread side while opening, or under the lock as told).
int demuxer_add_chapter(struct demuxer *demuxer, const char *name, uint64_t demuxer_id, double pts);
void demuxer_add_attachment(struct demuxer *demuxer, const char *name, const char *type, const void *data,
                            size_t data_size);
void demux_stream_tags_changed(struct demuxer *demuxer, struct sh_stream *sh, struct qv_tags *tags, double pts);
void demux_metadata_changed(struct demuxer *demuxer);
struct demux_chapter *demux_copy_chapter_data(struct demux_chapter *c, int num);
struct replaygain_values *decode_rgain(struct qv_log *log, struct qv_tags *tags);
