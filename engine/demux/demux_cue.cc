// The CUE demuxer: a sheet file becomes a one-lane timeline whose parts are
// the sheet's tracks, one chapter each; and sheets embedded in a file's
// tags become its chapters.
#include <dirent.h>
#include <string.h>
#include <strings.h>

#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/cue.h"
#include "demux/demux.h"
#include "demux/timeline.h"
#include "misc/charset_conv.h"
#include "misc/path_utils.h"
#include "stream/stream.h"
#include "ta/ta.h"

#define CUE_PROBE_SIZE 512
#define CUE_MAX_SIZE 1000000

struct cue_priv {
    cue_sheet *sheet;
};

static void free_sheet(void *p)
{
    ta_free(((cue_priv *)p)->sheet);
}

static int try_open_file(struct demuxer *demuxer, enum demux_check check)
{
    if (!demuxer->access_references)
        return -1;
    stream *s = demuxer->stream;
    if (check >= DEMUX_LEVEL_UNSAFE) {
        char buf[CUE_PROBE_SIZE];
        int len = stream_read_peek(s, buf, sizeof(buf));
        if (len <= 0 || !qv_probe_cue(bstr_from(buf, len)))
            return -1;
    }
    demuxer->all_data_read = true;
    void *tmp = ta_xnew(nullptr, char);
    bstr data = stream_read_complete(s, tmp, CUE_MAX_SIZE);
    if (!data.start) {
        ta_free(tmp);
        return -1;
    }
    const char *cp = qv_charset_guess(tmp, demuxer->log, data, demuxer->opts->meta_cp, 0);
    if (cp && !qv_charset_is_utf8(cp)) {
        QV_INFO(demuxer->log, "Using CUE charset: %s\n", cp);
        bstr utf8 = qv_iconv_to_utf8(demuxer->log, data, cp, QV_CONV_KEEP_ON_FAILURE);
        if (utf8.start && utf8.start != data.start) {
            ta_set_parent(utf8.start, tmp);
            data = utf8;
        }
    }
    cue_priv *p = ta_xnew(demuxer, cue_priv);
    ta_set_destructor(p, free_sheet);
    demuxer->priv = p;
    p->sheet = qv_parse_cue(data);
    ta_free(tmp);
    if (!p->sheet) {
        QV_ERR(demuxer->log, "error parsing input file!\n");
        return -1;
    }
    demux_close_stream(demuxer);
    qv_tags_merge(demuxer->metadata, p->sheet->tags);
    return 0;
}

static struct demuxer *try_open(timeline *tl, const char *filename)
{
    bstr bfilename = bstr0(filename);
    if (bstr_case_endswith(bfilename, bstr0(".cue")) || !strcasecmp(filename, tl->producer->filename))
        return nullptr;
    demux_open_params params = {};
    params.depth = tl->producer->depth + 1;
    params.stream_flags = tl->origin_flags;
    struct demuxer *d = demux_open_url(filename, &params, tl->cancel, tl->global);
    if (!d && bstr_case_endswith(bfilename, bstr0(".bin"))) {
        QV_WARN(tl->log, "CUE: Opening as BIN file!\n");
        params.force_format = (char *)"rawaudio";
        d = demux_open_url(filename, &params, tl->cancel, tl->global);
    }
    if (d)
        timeline_add_source(tl, d);
    else
        QV_ERR(tl->log, "Could not open source '%s'!\n", filename);
    return d;
}

// Tries the sheet's directory entries named like the sheet itself.
static struct demuxer *open_by_sheet_name(timeline *tl, bstr dir)
{
    char *dirname = bstrto0(nullptr, dir);
    DIR *dp = opendir(dirname);
    struct demuxer *res = nullptr;
    char *base = qv_basename(tl->producer->filename);
    bstr stem = bstr_strip_ext(bstr0(base));
    while (dp && !res) {
        struct dirent *ep = readdir(dp);
        if (!ep)
            break;
        if (!bstr_case_startswith(bstr0(ep->d_name), stem))
            continue;
        char *path = qv_path_join(nullptr, dirname, ep->d_name);
        QV_WARN(tl->log, "CUE: No useful audio filename in .cue file found, trying with '%s' instead!\n", path);
        res = try_open(tl, path);
        ta_free(path);
    }
    if (dp)
        closedir(dp);
    ta_free(dirname);
    return res;
}

static struct demuxer *open_file(timeline *tl, const char *file)
{
    bstr dir = qv_dirname(tl->producer->filename);
    char *base = qv_basename(file);
    struct demuxer *d = nullptr;
    if (!base[0]) {
        QV_WARN(tl->log, "CUE: Invalid audio filename in .cue file!\n");
    } else {
        char *path = qv_path_join_bstr(nullptr, dir, bstr0(base));
        d = try_open(tl, path);
        ta_free(path);
    }
    if (!d)
        d = open_by_sheet_name(tl, dir);
    if (!d)
        QV_ERR(tl->log, "CUE: Could not open audio file!\n");
    return d;
}

// The tracks that name a file, numbered by distinct file.
static int usable_tracks(timeline *tl, cue_sheet *sheet, cue_sheet_track *tracks)
{
    int num = 0, num_files = 0;
    char **files = nullptr;
    for (int n = 0; n < sheet->num_tracks; n++) {
        cue_sheet_track *t = &sheet->tracks[n];
        if (!t->file) {
            QV_WARN(tl->log, "No file specified for track entry %zd. It will be removed\n", (size_t)n + 1);
            continue;
        }
        t->source = -1;
        for (int i = 0; i < num_files; i++) {
            if (!strcmp(files[i], t->file))
                t->source = i;
        }
        if (t->source < 0) {
            QV_TARRAY_APPEND(tracks, files, num_files, t->file);
            t->source = num_files - 1;
        }
        tracks[num++] = *t;
    }
    return num;
}

static void build_timeline(struct timeline *tl)
{
    cue_priv *p = (cue_priv *)tl->producer->priv;
    timeline_add_source(tl, tl->producer);
    cue_sheet_track *tracks = ta_xnew_array(nullptr, cue_sheet_track, p->sheet->num_tracks + 1);
    int num = usable_tracks(tl, p->sheet, tracks);
    struct demuxer **sources = ta_xnew_array(tracks, struct demuxer *, num + 1);
    bool ok = num > 0;
    if (!ok)
        QV_ERR(tl->log, "CUE: no tracks found!\n");
    for (int n = 0; ok && n < num; n++) {
        if (n == 0 || tracks[n].source != tracks[n - 1].source) {
            bool seen = false;
            for (int i = 0; i < n; i++)
                seen |= tracks[i].source == tracks[n].source;
            if (!seen)
                sources[tracks[n].source] = open_file(tl, tracks[n].file);
        }
        ok = sources[tracks[n].source] != nullptr;
    }
    if (ok) {
        timeline_lane *lane = timeline_add_lane(tl);
        double t = 0;
        for (int n = 0; n < num; n++) {
            struct demuxer *source = sources[tracks[n].source];
            double end = n + 1 < num && tracks[n + 1].source == tracks[n].source ? tracks[n + 1].start
                                                                                 : source->duration;
            double length = end - tracks[n].start;
            if (length < 0) {
                QV_WARN(tl->log, "CUE: Can't get duration of source file!\n");
                length = 0;
            }
            timeline_lane_add_part(lane, t, t + length, tracks[n].start, nullptr, source);
            timeline_add_chapter(tl, t, tracks[n].tags);
            t += length;
        }
        lane->layout_source = lane->parts[0].source;
        tl->metadata_source = lane->layout_source;
        tl->format_name = "cue";
    }
    ta_free(tracks);
}

void demux_add_embedded_cue_chapters(struct demuxer *demuxer, struct qv_tags *stream_tags)
{
    if (demuxer->num_chapters)
        return;
    char *text = qv_tags_get_str(demuxer->metadata, "cuesheet");
    if (!text && stream_tags)
        text = qv_tags_get_str(stream_tags, "cuesheet");
    if (!text)
        return;
    cue_sheet *sheet = qv_parse_cue(bstr0(text));
    if (sheet && qv_check_embedded_cue(sheet) < 0) {
        QV_WARN(demuxer->log, "Embedded cue sheet references zero or multiple files. Ignoring it.\n");
    } else if (sheet) {
        for (int n = 0; n < sheet->num_tracks; n++) {
            int i = demuxer_add_chapter(demuxer, "", (uint64_t)-1, sheet->tracks[n].start);
            qv_tags_merge(demuxer->chapters[i].metadata, sheet->tracks[n].tags);
        }
    }
    ta_free(sheet);
}

const struct demuxer_desc demuxer_desc_cue = {
    .name = "cue",
    .desc = "CUE sheet",
    .open = try_open_file,
    .load_timeline = build_timeline,
};
