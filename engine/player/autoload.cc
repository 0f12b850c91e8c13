// Files next to the media that join it automatically: subtitles, audio and
// cover art found by name (sub-auto, audio-file-auto, cover-art-auto).
#include <string.h>

#include "demux/demux.h"
#include "options/options.h"
#include "player/core.h"
#include "player/external_files.h"
#include "player/play.h"
#include "player/track.h"
#include "ta/ta.h"

static int track_type_of_match(enum stream_type t)
{
    return t == SH_VIDEO ? TRACK_VIDEO : t == SH_AUDIO ? TRACK_AUDIO : TRACK_SUB;
}

static bool opened_already(QVContext *qvctx, const char *fname)
{
    for (int n = 0; n < qvctx->num_tracks; n++) {
        demuxer *d = qvctx->tracks[n]->demuxer;
        if (d && d->filename && strcmp(d->filename, fname) == 0)
            return true;
    }
    return false;
}

void autoload_external_files(QVContext *qvctx, qv_cancel *cancel)
{
    QVOpts *o = qvctx->opts;
    if (!o->autoload_files || (!o->sub_auto && !o->audiofile_auto && !o->coverart_auto) ||
        strcmp(qvctx->filename, "-") == 0)
        return;
    int videos = 0, audios = 0;
    for (int n = 0; n < qvctx->num_tracks; n++) {
        track *t = qvctx->tracks[n];
        videos += t->type == TRACK_VIDEO && !t->attached_picture;
        audios += t->type == TRACK_AUDIO;
    }
    void *tmp = ta_new_context(nullptr);
    external_file_match *list = find_external_files(tmp, qvctx->global, qvctx->filename, o);
    for (external_file_match *e = list; e && e->fname; e++) {
        if (opened_already(qvctx, e->fname))
            continue;
        int type = track_type_of_match(e->type);
        if ((type == TRACK_SUB && !videos && !audios) || (type == TRACK_AUDIO && !videos) ||
            (type == TRACK_VIDEO && !(audios && !videos)))
            continue;
        int before = qvctx->num_tracks;
        if (qv_add_external_file(qvctx, e->fname, type, cancel, type == TRACK_VIDEO ? 16 : 0) < 0)
            continue;
        for (int n = before; n < qvctx->num_tracks; n++) {
            track *t = qvctx->tracks[n];
            t->auto_loaded = true;
            if (!t->lang && e->lang)
                t->lang = ta_xstrdup(t, e->lang);
        }
    }
    ta_free(tmp);
}
