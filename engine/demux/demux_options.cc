// The demuxer front end's option group and how its values become the
// shared state's budgets and cache flags.
#include <float.h>

#include "common/msg.h"
#include "demux/demux_internal.h"
#include "options/tables/rows.h"
#include "player/recorder.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT demux_settings

OPT_CHOICES(cache_choices, {"no", 0}, {"auto", -1}, {"yes", 1});
OPT_CHOICES(seekable_cache_choices, {"auto", -1}, {"no", 0}, {"yes", 1});
OPT_CHOICES(index_choices, {"default", 1}, {"recreate", 0});
OPT_CHOICES(auto_choices, {"auto", -1});
OPT_CHOICES(autocreate_playlist_choices, {"no", 0}, {"filter", 1}, {"same", 2});

static const struct m_option demux_rows[] = {
    {OPT("cache", choice, 0, enable_cache), .priv = cache_choices},
    {OPT("cache-on-disk", bool, 0, disk_cache)},
    {OPT("demuxer-max-bytes", byte_size, 0, max_bytes), OPT_RANGE(0, 0x1p62)},
    {OPT("demuxer-max-back-bytes", byte_size, 0, max_bytes_bw), OPT_RANGE(0, 0x1p62)},
    {OPT("demuxer-donate-buffer", bool, 0, donate_fw)},
    {OPT("demuxer-readahead-secs", double, 0, min_secs), OPT_RANGE(0, DBL_MAX)},
    {OPT("demuxer-hysteresis-secs", double, 0, hyst_secs), OPT_RANGE(0, DBL_MAX)},
    {OPT("force-seekable", bool, 0, force_seekable)},
    {OPT("cache-secs", double, 0, min_secs_cache), OPT_RANGE(0, DBL_MAX)},
    {OPT("access-references", bool, 0, access_references)},
    {OPT("demuxer-seekable-cache", choice, 0, seekable_cache), .priv = seekable_cache_choices},
    {OPT("index", choice, 0, index_mode), .priv = index_choices},
    {OPT("mf-fps", double, 0, mf_fps)},
    {OPT("mf-type", string, 0, mf_type)},
    {OPT("sub-create-cc-track", bool, 0, create_ccs)},
    {OPT("stream-record", string, 0, record_file)},
    {OPT("video-backward-overlap", choice, 0, video_back_preroll), OPT_RANGE(0, 1024), .priv = auto_choices},
    {OPT("audio-backward-overlap", choice, 0, audio_back_preroll), OPT_RANGE(0, 1024), .priv = auto_choices},
    {OPT("video-backward-batch", int, 0, back_batch[SH_VIDEO]), OPT_RANGE(0, 1024)},
    {OPT("audio-backward-batch", int, 0, back_batch[SH_AUDIO]), OPT_RANGE(0, 1024)},
    {OPT("demuxer-backward-playback-step", double, 0, back_seek_size), OPT_RANGE(0, DBL_MAX)},
    {OPT("metadata-codepage", string, 0, meta_cp)},
    {OPT("autocreate-playlist", choice, 0, autocreate_playlist), .priv = autocreate_playlist_choices},
    {},
};

static const struct demux_settings demux_defaults = {
    .enable_cache = -1,
    .max_bytes = 150 * 1024 * 1024,
    .max_bytes_bw = 50 * 1024 * 1024,
    .donate_fw = true,
    .min_secs = 1.0,
    .min_secs_cache = 1000.0 * 60 * 60,
    .access_references = true,
    .seekable_cache = -1,
    .index_mode = 1,
    .mf_fps = 1.0,
    .video_back_preroll = -1,
    .audio_back_preroll = -1,
    .back_batch = {1, 10, 0},
    .back_seek_size = 60.0,
    .meta_cp = (char *)"auto",
};

const struct m_sub_options demux_conf = {
    .opts = demux_rows,
    .size = sizeof(struct demux_settings),
    .defaults = &demux_defaults,
    .get_sub_options = get_demux_sub_opts,
};

static bool str_equal(const char *a, const char *b)
{
    return !strcmp(a ? a : "", b ? b : "");
}

void demux_update_opts(demux_shared *in)
{
    demuxer *d = in->d_thread;
    demux_settings *opts = d->opts;
    in->readahead_secs = opts->min_secs;
    in->hysteresis_secs = opts->hyst_secs;
    in->max_bytes = opts->max_bytes;
    in->max_back_bytes = opts->max_bytes_bw;
    bool cache_on = opts->enable_cache == 1 || (opts->enable_cache == -1 && d->streaming);
    if (cache_on)
        in->readahead_secs = QV_MAX(in->readahead_secs, opts->min_secs_cache);
    in->seekable_cache = opts->seekable_cache == 1 || (opts->seekable_cache == -1 && cache_on);
    in->network_cache = cache_on && d->streaming;
    if (!in->seekable_cache)
        in->max_back_bytes = 0;
    if (!in->can_cache) {
        in->seekable_cache = false;
        in->network_cache = false;
        in->readahead_secs = 0;
        in->max_bytes = 1;
        in->max_back_bytes = 0;
    } else {
        demux_disk_cache_update(in);
    }
    in->opts_total_budget = opts->max_bytes + opts->max_bytes_bw;
    if (!str_equal(opts->record_file, in->record_file)) {
        if (in->recorder) {
            QV_WARN(in->log, "Stopping recording.\n");
            qv_recorder_destroy(in->recorder);
            in->recorder = nullptr;
        }
        ta_free(in->record_file);
        in->record_file = ta_xstrdup(in, opts->record_file);
        in->recording_pending = in->can_record;
    }
    demux_prune_old_packets(in);
    demux_free_empty_cached_ranges(in);
}
