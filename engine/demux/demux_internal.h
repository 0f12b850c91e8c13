// State shared by the parts of the demuxer front end: the record both twin
// demuxers share, per-stream readers, packet queues and cached ranges. All
// of it is guarded by demux_shared.lock.
#pragma once

#include <pthread.h>

#include "common/common.h"
#include "demux/demux.h"

struct demux_cache;
struct demux_dump_writer;
struct qv_recorder;
struct stats_ctx;

struct keyframe_index_entry {
    double pts;
    struct demux_packet *pkt;
};

struct packet_queue {
    struct stream_reader *ds;
    struct cached_range *range;
    struct demux_packet *head, *tail;
    uint64_t bytes_appended;   // sum of the estimates of every packet ever appended
    bool dts_increasing, pos_increasing;
    int64_t last_pos;
    int64_t last_pos_fixed;
    double last_dts;
    double last_ts;
    struct demux_packet *last_keyframe;  // first packet of the group not yet indexed
    struct demux_packet *keyframe_first; // first keyframe after pruning
    double seek_start, seek_end, last_pruned;
    bool is_bof, is_eof;
    struct keyframe_index_entry *kf_index; // ring, index_size 0 or a power of two
    size_t index_size;
    size_t index_start;
    size_t num_index;
};

struct timed_metadata_entry {
    double pts;
    struct qv_tags *tags;
    bool from_stream;
};

struct cached_range {
    struct packet_queue **streams;
    int num_streams;
    double seek_start, seek_end;
    bool is_bof, is_eof;
    struct timed_metadata_entry **metadata;
    int num_metadata;
};

struct stream_reader {
    struct demux_shared *in;
    struct sh_stream *sh;
    enum stream_type type;
    int index;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;
    bool selected;
    bool reads_ahead;     // selected and not lazy
    bool is_still_image;
    bool refreshing;      // re-reading packets already handed out
    bool eof;
    bool all_dts_increasing, all_pos_increasing;
    struct packet_queue *queue; // in the current range
    double reader_pts;
    double bitrate_ts;
    uint64_t bitrate_bytes;
    double bitrate;       // bytes per second; -1 while not measured
    struct demux_packet *reader_head;
    bool await_keyframe;
    bool cover_sent;
    bool wakeup_pending;
    double read_until;
    int64_t returned_pos;
    double returned_dts;
    struct sh_stream *cc_stream;
    bool never_eof;

    // Backward playback (demux_backward.cc).
    bool back_restarting;    // searching the start of the next batch
    bool back_restart_next;  // the batch end is the first keyframe after the reader
    int64_t back_restart_pos;
    double back_restart_dts; // the keyframe at which the next batch ends
    bool back_restart_eof;   // the next batch ends at the end of the stream
    double back_seek_pos;    // earlier data is looked for before this time
    bool back_resuming;      // skipping forward to where the stream stood
    int64_t back_resume_pos;
    double back_resume_dts;
    bool back_range_started;
    int back_range_count;    // groups left in the batch; -1 at the start of the file
    int back_range_preroll;  // preroll groups left
    int back_preroll;        // preroll groups per batch
    bool back_recheck;

    // The packet the cache dump writes next (demux_dump.cc).
    struct demux_packet *dump_next;
};

struct demux_shared {
    struct qv_log *log;
    struct qov_global *global;
    struct demux_packet_pool *packet_pool;
    struct stats_ctx *stats;
    bool can_cache;
    bool can_record;
    struct demuxer *d_thread, *d_user;

    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    pthread_t thread;
    bool terminate;
    bool threading;
    bool async_shutdown;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;

    struct sh_stream **streams;
    int num_streams;
    char *tag_charset;
    struct sh_stream *tag_stream;
    int events;
    bool overflow_warned;
    bool eof;
    double readahead_secs, hysteresis_secs;
    bool hysteresis_active;
    int64_t max_bytes, max_back_bytes;
    bool seekable_cache;
    bool network_cache;
    char *record_file;
    bool reading;
    bool reader_signals; // a reader holds the lock and signals the thread once it is released
    bool no_packet_since_seek, seek_to_start;
    bool back_demuxing; // backward playback; never set by this front end yet
    bool tracks_switched;
    bool seeking;
    int seek_flags;
    double seek_pts;
    double seek_in_progress_pts;
    int low_level_seeks;
    double last_read_ts;
    double ts_offset;
    struct cached_range **ranges;
    int num_ranges;
    struct cached_range *current_range;
    int64_t total_bytes;
    double max_av_ts;
    bool blocked;
    double duration;
    int64_t stream_size;
    int64_t rate_sample_time;
    double rate_sample;
    int64_t bytes_per_second;
    int64_t next_cache_update;
    double last_playback_pts;
    bool force_metadata_update;
    int metadata_hint;
    bool owns_stream;
    bool recording_pending;
    struct qv_recorder *recorder;
    int64_t reported_read_bytes;
    int64_t read_bytes_for_query;
    int64_t read_bytes_for_rate;
    int64_t byte_level_seeks;
    struct replaygain_values **rgain; // owned decoded replay gain records
    int num_rgain;
    int64_t opts_total_budget; // max_bytes + max_back_bytes last applied

    bool need_back_seek;   // a stream needs data before what the cache holds
    bool back_recheck_any; // some stream runs the restart search again
    struct demux_cache *cache; // on-disk packet cache, or null
    struct qv_recorder *dumper;
    int dumper_status;     // 0 none, 1 running, -2 failed
    struct demux_dump_writer *dump_writer;
};

// demux_open.cc
void demux_update_opts(struct demux_shared *in);
void demux_shutdown(struct demux_shared *in);
void demux_add_sh_stream_locked(struct demux_shared *in, struct sh_stream *sh);

// demux_thread.cc
void *demux_thread(void *pctx);
bool demux_thread_work(struct demux_shared *in);
void demux_update_cache(struct demux_shared *in);

// demux_queue.cc
void demux_add_packet_locked(struct sh_stream *stream, struct demux_packet *dp);
int demux_dequeue_packet(struct stream_reader *ds, double min_pts, struct demux_packet **res);
void demux_wakeup_ds(struct stream_reader *ds);
void demux_mark_stream_eof(struct stream_reader *ds);
void demux_ds_clear_reader_state(struct stream_reader *ds, bool clear_back_state);
uint64_t demux_bytes_ahead(struct stream_reader *ds);
// Links a packet at the tail and numbers its queue offset.
void demux_queue_append(struct packet_queue *queue, struct demux_packet *dp, size_t size);
void demux_create_cc_track(struct demux_shared *in, struct sh_stream *video);

// demux_ranges.cc
void demux_clear_queue(struct packet_queue *queue);
void demux_clear_cached_range(struct demux_shared *in, struct cached_range *range);
void demux_free_empty_cached_ranges(struct demux_shared *in);
void demux_switch_to_fresh_cache_range(struct demux_shared *in);
void demux_switch_current_range(struct demux_shared *in, struct cached_range *range);
void demux_add_missing_streams(struct demux_shared *in, struct cached_range *range);
void demux_update_seek_ranges(struct cached_range *range);
void demux_adjust_seek_range_on_packet(struct stream_reader *ds, struct demux_packet *dp);
void demux_prune_old_packets(struct demux_shared *in);
void demux_attempt_range_joining(struct demux_shared *in);
double demux_packet_group_ts(struct demux_packet *dp, bool want_min);
bool demux_range_is_empty(struct cached_range *range);
void demux_add_index_entry(struct demux_shared *in, struct packet_queue *queue, struct demux_packet *dp,
                           double pts);

// demux_seek.cc
bool demux_queue_seek(struct demux_shared *in, double seek_pts, int flags, bool clear_back_state);
void demux_execute_seek(struct demux_shared *in);
struct demux_packet *demux_find_seek_target(struct packet_queue *queue, double pts, int flags);
void demux_update_stream_selection_state(struct demux_shared *in, struct stream_reader *ds);

// demux_metadata.cc
void demux_add_timed_metadata(struct demux_shared *in, struct qv_tags *tags, struct sh_stream *sh, double pts);
void demux_update_timed_metadata(struct demux_shared *in, double playback_pts);
void demux_update_replaygain(struct demux_shared *in);
void demux_convert_tags_charset(struct demux_shared *in);

// demux_seek.cc
// The first non-empty range that an in-cache seek to pts would use, or null.
struct cached_range *demux_find_cache_seek_range(struct demux_shared *in, double pts);
// Every reader reset with its backward state; overflow warning, blocking
// and the pending backward seek cleared (as a flush does).
void demux_reset_readers(struct demux_shared *in);
void demux_adjust_cache_seek_target(struct demux_shared *in, struct cached_range *range, double *pts, int *flags);

// demux_backward.cc
void demux_back_see_packets(struct stream_reader *ds);
void demux_find_backward_restart_pos(struct stream_reader *ds);
void demux_error_on_backward_demuxing(struct demux_shared *in);
void demux_clear_back_state(struct stream_reader *ds);
// Inside dequeue_packet: 0 to hold the reader back, -1 at the start of
// the file, 1 when the head packet may be returned.
int demux_back_check_dequeue(struct stream_reader *ds);
// Marks a packet handed out in backward playback.
void demux_back_mark_packet(struct stream_reader *ds, struct demux_packet *pkt);
// Steps of the thread: true when done something.
bool demux_back_seek_step(struct demux_shared *in);
bool demux_back_recheck_step(struct demux_shared *in);
int demux_back_preroll(struct demux_shared *in, struct sh_stream *sh);

// demux_dump.cc
void demux_record_packet(struct demux_shared *in, struct demux_packet *dp);
void demux_record_discontinuity(struct demux_shared *in);
// Closes the stream recording and the dump (waiting for a dump being written).
void demux_record_shutdown(struct demux_shared *in);
// The on-disk cache: creation on the option, writing a queued payload.
void demux_disk_cache_update(struct demux_shared *in);
void demux_disk_cache_store(struct demux_shared *in, struct demux_packet *dp);
struct demux_packet *demux_disk_cache_fetch(struct demux_shared *in, struct demux_packet *dp);

// The descriptor registry (demux_list.cc).
extern const struct demuxer_desc *const demuxer_list[];
extern const char *const demux_level_names[4];

static inline double demux_ts_add(double ts, double offset)
{
    return ts == QV_NOPTS_VALUE ? ts : ts + offset;
}
