// "save-watch-history": one JSON line per file played, appended to the
// history file; a failed write is rolled back so the file stays one entry
// per line.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "misc/json.h"
#include "misc/node.h"
#include "misc/path_utils.h"
#include "options/options.h"
#include "options/path.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/play.h"
#include "qov/client.h"
#include "ta/ta.h"

// The JSON line of the current file, or null when it cannot be made.
static char *history_line(void *ctx, QVContext *qvctx)
{
    qov_node node = {};
    node_init(&node, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&node, "time", (int64_t)time(nullptr));
    char *path = qv_normalize_path(ctx, qvctx->filename);
    node_map_add_string(&node, "path", path ? path : qvctx->filename);
    char *title = qv_find_non_filename_media_title(qvctx);
    if (title)
        node_map_add_string(&node, "title", title);
    ta_free(title);
    char *line = ta_xstrdup(ctx, "");
    if (json_write(&line, &node) < 0 || !line[0])
        line = nullptr;
    qov_free_node_contents(&node);
    return line;
}

void append_to_watch_history(QVContext *qvctx)
{
    QVOpts *o = qvctx->opts;
    if (!o->save_watch_history)
        return;
    void *tmp = ta_new_context(nullptr);
    char *path = qv_get_user_path(tmp, qvctx->global, o->watch_history_path);
    char *dir = path ? ta_xstrdup(tmp, path) : nullptr;
    char *slash = dir ? strrchr(dir, '/') : nullptr;
    if (slash && slash != dir) {
        *slash = '\0';
        qv_mkdirp(dir);
    }
    FILE *f = path ? fopen(path, "ab") : nullptr;
    if (!f) {
        QV_ERR(qvctx->log, "Failed to open history file: %s\n", strerror(errno));
        ta_free(tmp);
        return;
    }
    char *line = history_line(tmp, qvctx);
    long size = -1;
    if (!line) {
        QV_ERR(qvctx->log, "Failed to serialize history entry\n");
    } else if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0) {
        QV_ERR(qvctx->log, "Failed to get history file size: %s\n", strerror(errno));
    } else if (fprintf(f, "%s\n", line) < 0 || fflush(f) != 0) {
        QV_ERR(qvctx->log, "Failed to write to history file: %s\n", strerror(errno));
        if (ftruncate(fileno(f), size) != 0)
            QV_ERR(qvctx->log, "Failed to roll-back history file: %s\n", strerror(errno));
    }
    if (fclose(f) != 0)
        QV_ERR(qvctx->log, "Failed to close history file: %s\n", strerror(errno));
    ta_free(tmp);
}
