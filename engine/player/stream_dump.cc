// "stream-dump": the raw bytes of the file's stream copied into a file in
// place of playing it.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "common/msg.h"
#include "options/options.h"
#include "options/path.h"
#include "player/core.h"
#include "player/play.h"
#include "stream/stream.h"
#include "ta/ta.h"

static void show_progress(QVContext *qvctx, stream *s, int64_t start)
{
    int64_t pos = stream_tell(s), size = stream_get_size(s);
    if (qvctx->opts->quiet || !((pos / 1048576) & 1))
        return;
    if (size > start && pos > start)
        qv_msg(qvctx->log, QV_MSGL_STATUS, "Dumping %lld/%lld (%.2f%%)...", (long long)pos, (long long)size,
               (pos - start) * 100.0 / (size - start));
    else
        qv_msg(qvctx->log, QV_MSGL_STATUS, "Dumping %lld/%lld...", (long long)pos, (long long)size);
}

int stream_dump(QVContext *qvctx, const char *source)
{
    char *target = qv_get_user_path(nullptr, qvctx->global, qvctx->opts->stream_dump);
    stream *s = stream_create(source, STREAM_ORIGIN_DIRECT, qvctx->playback_abort, qvctx->global);
    if (!s || s->is_directory) {
        free_stream(s);
        ta_free(target);
        return -1;
    }
    FILE *f = fopen(target, "wb");
    if (!f) {
        QV_ERR(qvctx->log, "Error opening dump file: %s\n", strerror(errno));
        free_stream(s);
        ta_free(target);
        return -1;
    }
    bool ok = true, ended = false;
    int64_t start = stream_tell(s);
    char buf[4096];
    while (!qvctx->stop_play) {
        show_progress(qvctx, s, start);
        int len = stream_read_partial(s, buf, sizeof(buf));
        if (len == 0) {
            ended = s->eof;
            break;
        }
        if (fwrite(buf, 1, len, f) != (size_t)len) {
            ok = false;
            break;
        }
        qv_wakeup_core(qvctx);
        qv_idle(qvctx);
    }
    ok &= fclose(f) == 0;
    free_stream(s);
    ta_free(target);
    return ok && ended ? 0 : -1;
}
