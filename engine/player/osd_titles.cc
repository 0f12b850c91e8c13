// The window title, the taskbar playback state, the content type hint and
// the media title that is not a file name.
#include <math.h>
#include <string.h>

#include "audio/out/ao.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "options/options.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "player/playlist.h"
#include "ta/ta.h"
#include "video/out/vo.h"

void update_window_title(QVContext *qvctx, bool force)
{
    if (!qvctx->video_out && !qvctx->ao) {
        TA_FREEP(&qvctx->last_window_title);
        return;
    }
    char *title = qv_property_expand_string(qvctx, qvctx->opts->wintitle);
    if (!title)
        return;
    if (!force && qvctx->last_window_title && strcmp(title, qvctx->last_window_title) == 0) {
        ta_free(title);
        return;
    }
    ta_free(qvctx->last_window_title);
    qvctx->last_window_title = title;
    if (qvctx->video_out)
        vo_control(qvctx->video_out, VO_CTRL_UPDATE_WINDOW_TITLE, title);
    if (qvctx->ao)
        ao_control(qvctx->ao, AOCONTROL_UPDATE_STREAM_TITLE, title);
}

void update_vo_playback_state(QVContext *qvctx)
{
    vo *out = qvctx->video_out;
    if (!out || !out->config_ok) {
        memset(qvctx->vo_playback_state, 0, sizeof(qvctx->vo_playback_state));
        return;
    }
    double ratio = get_current_pos_ratio(qvctx, false);
    unsigned char state[4] = {
        (unsigned char)(ratio >= 0 && out->opts->taskbar_progress),
        (unsigned char)(qvctx->playing != nullptr),
        (unsigned char)qvctx->paused,
        (unsigned char)(ratio > 0 ? lrint(ratio * 255) : 0),
    };
    unsigned char *old = qvctx->vo_playback_state;
    if (memcmp(state, old, 4) != 0 && ((old[0] && old[1]) || (state[0] && state[1])))
        vo_control_async(out, VO_CTRL_UPDATE_PLAYBACK_STATE, state);
    memcpy(old, state, 4);
}

void update_content_type(QVContext *qvctx, track *track)
{
    int type = 0;
    if (track && track->vo_c)
        type = track->image ? 1 : 2;
    if (qvctx->video_out)
        vo_control(qvctx->video_out, VO_CTRL_CONTENT_TYPE, &type);
}

char *qv_find_non_filename_media_title(QVContext *qvctx)
{
    const char *forced = qvctx->opts->media_title;
    if (forced && forced[0])
        return ta_xstrdup(nullptr, forced);
    if (qvctx->demuxer) {
        for (const char *key : {"service_name", "title", "icy-title"}) {
            const char *v = qv_tags_get_str(qvctx->demuxer->metadata, key);
            if (v && v[0])
                return ta_xstrdup(nullptr, v);
        }
    }
    if (qvctx->playing && qvctx->playing->title)
        return ta_xstrdup(nullptr, qvctx->playing->title);
    return nullptr;
}
