// The playback core's internal interface: file loading, tracks, the audio,
// video and subtitle chains, the play loop, seeking and timing. Core thread
// (or core lock) only.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "common/common.h"
#include "player/core.h"
#include "player/track.h"
#include "ta/ta.h"

struct qv_output_chain;
struct qv_async_queue;
struct qv_pin;
struct sh_stream;

// Frees what *p points to and clears the pointer.
#define TA_FREEP(p) (ta_free(*(p)), *(p) = nullptr)

struct vo_chain {
    struct qv_log *log;
    struct qv_output_chain *filter;
    struct vo *vo;
    struct track *track;
    struct qv_pin *filter_src;
    struct qv_pin *dec_src;
    bool is_coverart, is_sparse;
    bool sparse_eof_reported, underrun, underrun_reported;
};

struct ao_chain {
    struct qv_log *log;
    struct QVContext *qvctx;
    bool spdif_passthrough, spdif_failed;
    struct qv_output_chain *filter;
    struct ao *ao;
    struct qv_async_queue *ao_queue;
    struct qv_filter *queue_filter;
    struct qv_filter *ao_filter;
    bool out_eof;
    double last_out_pts;
    double start_pts;
    bool start_pts_known;
    bool delaying_audio_start;
    struct track *track;
    struct qv_pin *filter_src, *dec_src;
    float delay;
    bool untimed_throttle, ao_underrun, underrun;
    bool eof_passed; // the clipped end was passed on once
    double held_end; // the play end a frame was put back at; none while not held
};

// Frees a track's decoder wrapper (through its filter) and clears the link.
void free_track_decoder(struct track *t);

// Loading and the play cycle.
void play_current_file(struct QVContext *qvctx);
void process_hooks(struct QVContext *qvctx, const char *name);

// Opening, prefetch and playlist stepping.
void start_open(struct QVContext *qvctx, const char *url, int url_flags, bool for_prefetch);
void cancel_open(struct QVContext *qvctx);
void open_demux_reentrant(struct QVContext *qvctx);
void prefetch_next(struct QVContext *qvctx);
struct playlist_entry *qv_next_file(struct QVContext *qvctx, int direction, bool force, bool mutate);
void qv_set_playlist_entry(struct QVContext *qvctx, struct playlist_entry *e);
void prepare_playlist(struct QVContext *qvctx, struct playlist *pl);
void transfer_playlist(struct QVContext *qvctx, struct playlist *pl, int64_t *start_id, int *num_new_entries);
bool infinite_playlist_loading_loop(struct QVContext *qvctx, struct playlist *pl);
void merge_playlist_files(struct playlist *pl);

// Tracks.
struct track *add_stream_track(struct QVContext *qvctx, struct demuxer *demuxer, struct sh_stream *stream);
void add_demuxer_tracks(struct QVContext *qvctx, struct demuxer *demuxer);
struct track *select_default_track(struct QVContext *qvctx, int order, int type);
void qv_switch_track_n(struct QVContext *qvctx, int order, int type, struct track *track, int flags);
void qv_switch_track(struct QVContext *qvctx, int type, struct track *track, int flags);
void mark_track_selection(struct QVContext *qvctx, int order, int type, int value);
void reselect_demux_stream(struct QVContext *qvctx, struct track *track, bool refresh_only);
void error_on_track(struct QVContext *qvctx, struct track *track);
struct track *qv_track_by_tid(struct QVContext *qvctx, int type, int tid);
char *track_layout_hash(struct QVContext *qvctx);
void check_previous_track_selection(struct QVContext *qvctx);
void update_demuxer_properties(struct QVContext *qvctx);
void print_track_list(struct QVContext *qvctx, const char *msg);
char *qv_format_track_metadata(void *ctx, struct track *t, bool add_lang);
int qv_add_external_file(struct QVContext *qvctx, const char *filename, int type, struct qv_cancel *cancel,
                         int flags);
// Adds the subtitle, audio and cover-art files found next to the media.
void autoload_external_files(struct QVContext *qvctx, struct qv_cancel *cancel);

// File start extras: the raw stream copied to "stream-dump" in place of
// playing (0 when all of it was written), and the watch-history line.
int stream_dump(struct QVContext *qvctx, const char *source);
void append_to_watch_history(struct QVContext *qvctx);
// The option holding the wanted user id of (order, type).
int *track_option(struct QVContext *qvctx, int order, int type);

// Audio.
void reinit_audio_chain(struct QVContext *qvctx);
void reinit_audio_chain_src(struct QVContext *qvctx, struct track *track);
void uninit_audio_chain(struct QVContext *qvctx);
void uninit_audio_out(struct QVContext *qvctx);
void fill_audio_out_buffers(struct QVContext *qvctx);
void audio_start_ao(struct QVContext *qvctx);
void reset_audio_state(struct QVContext *qvctx);
void clear_audio_output_buffers(struct QVContext *qvctx);
void update_playback_speed(struct QVContext *qvctx);
float audio_get_gain(struct QVContext *qvctx);
void audio_update_volume(struct QVContext *qvctx);
double written_audio_pts(struct QVContext *qvctx);
double playing_audio_pts(struct QVContext *qvctx);
int recreate_audio_filters(struct QVContext *qvctx);
int reinit_audio_filters(struct QVContext *qvctx);
// Tears chain and output down and reports the chain's track as failed.
void audio_chain_failed(struct QVContext *qvctx);
// In encoding mode, whether the audio encoder, with audio still queued, is
// more than 0.1 s behind a video frame of timestamp pts. Both encoders take
// frames as fast as their threads run: the video frame waits for the audio,
// so that how far the streams are apart does not depend on the machine's
// load.
bool audio_encoder_lags(struct QVContext *qvctx, double pts);
// Opening and reopening of the audio output (audio_out.cc).
bool audio_handle_new_format(struct QVContext *qvctx);
void reload_audio_output(struct QVContext *qvctx);

// Video.
void reinit_video_chain(struct QVContext *qvctx);
void reinit_video_chain_src(struct QVContext *qvctx, struct track *track);
void uninit_video_chain(struct QVContext *qvctx);
void uninit_video_out(struct QVContext *qvctx);
void reset_video_state(struct QVContext *qvctx);
// Rebuilds the user's video filters (0, or -1 when they fail) and shows
// their output at once when no new frame would come by itself.
int reinit_video_filters(struct QVContext *qvctx);
void qv_force_video_refresh(struct QVContext *qvctx);
void write_video(struct QVContext *qvctx);
int handle_force_window(struct QVContext *qvctx, bool force);

// Subtitles.
void reinit_sub(struct QVContext *qvctx, struct track *track);
void reinit_sub_all(struct QVContext *qvctx);
void uninit_sub(struct QVContext *qvctx, struct track *track);
void uninit_sub_all(struct QVContext *qvctx);
bool update_subtitles(struct QVContext *qvctx, double video_pts);
void reset_subtitle_state(struct QVContext *qvctx);
void redraw_subs(struct QVContext *qvctx);

// Complex filter graph.
int reinit_complex_filters(struct QVContext *qvctx, bool force_uninit);

// The play loop.
const char *chain_status_name(int status);
void run_playloop(struct QVContext *qvctx);
void set_pause_state(struct QVContext *qvctx, bool user_pause);
void update_internal_pause_state(struct QVContext *qvctx);
void update_core_idle_state(struct QVContext *qvctx);
// Keeps the screen awake or lets it sleep, as playback and the option say.
void update_screensaver_state(struct QVContext *qvctx);
// Shows or hides the cursor after mouse activity (per iteration).
void handle_cursor_autohide(struct QVContext *qvctx);
// Raises the player events of what the video output reported.
void handle_vo_events(struct QVContext *qvctx);
void handle_osd_redraw(struct QVContext *qvctx);
void handle_tick(struct QVContext *qvctx);
void handle_clipboard_updates(struct QVContext *qvctx);
double get_relative_time(struct QVContext *qvctx);
void handle_update_cache(struct QVContext *qvctx);

// Seeking and time.
void queue_seek(struct QVContext *qvctx, int type, double amount, int precision, int flags);
void execute_queued_seek(struct QVContext *qvctx);
void qv_seek(struct QVContext *qvctx, struct seek_params seek);
void issue_refresh_seek(struct QVContext *qvctx, int min_prec);
void add_step_frame(struct QVContext *qvctx, int dir, bool use_seek);
void step_frame_mute(struct QVContext *qvctx, bool mute);
void reset_playback_state(struct QVContext *qvctx);
// The playback state of reset_playback_state without resetting the filter
// graph: the chains start in step again from what their filters hold.
void reset_playback_sync(struct QVContext *qvctx);
void seek_to_last_frame(struct QVContext *qvctx);
void handle_loop_file(struct QVContext *qvctx);
void handle_keep_open(struct QVContext *qvctx);
double get_time_length(struct QVContext *qvctx);
double get_start_time(struct QVContext *qvctx, int dir);
double get_current_time(struct QVContext *qvctx);
double get_playback_time(struct QVContext *qvctx);
double get_play_start_pts(struct QVContext *qvctx);
double get_play_end_pts(struct QVContext *qvctx);
// Logs an error when the start of playback lies after its end.
void warn_start_after_end(struct QVContext *qvctx);
double rel_time_to_abs(struct QVContext *qvctx, struct m_time_position t);
bool get_ab_loop_times(struct QVContext *qvctx, double t[2]);
void update_ab_loop_clip(struct QVContext *qvctx);
// The position as a ratio 0..1 of the duration (of the byte size when the
// duration is unknown), or -1; with use_range, of the part from the play
// start to the play end, and at least the share of "frames" shown.
double get_current_pos_ratio(struct QVContext *qvctx, bool use_range);
double get_track_seek_offset(struct QVContext *qvctx, struct track *track);
int get_current_chapter(struct QVContext *qvctx);
int get_chapter_count(struct QVContext *qvctx);
// "(index + 1) title", "(index + 1) of count" or "(index + 1)"; a new text.
char *chapter_display_name(struct QVContext *qvctx, int chapter);
double chapter_start_time(struct QVContext *qvctx, int chapter);

// Display-synchronised timing and A/V sync. The "video-sync" modes:
enum video_sync_mode {
    VS_DEFAULT = 0,           // "audio"
    VS_DISP_RESAMPLE = 1,
    VS_DISP_RESAMPLE_VDROP = 2,
    VS_DISP_RESAMPLE_NONE = 3,
    VS_DISP_TEMPO = 4,
    VS_DISP_ADROP = 5,
    VS_DISP_VDROP = 6,
    VS_DISP_NONE = 7,
    VS_NONE = 8,              // "desync"
};
void calculate_frame_duration(struct QVContext *qvctx);
void schedule_frame(struct QVContext *qvctx, struct vo_frame *frame);
void update_avsync_before_frame(struct QVContext *qvctx);
void handle_new_frame(struct QVContext *qvctx);
double calc_average_frame_duration(struct QVContext *qvctx);
// Asks the video decoder to drop frames while video lags behind audio.
void check_framedrop(struct QVContext *qvctx, struct vo_chain *vo_c);
