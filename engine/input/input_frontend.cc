// What the desktop front end asks of the input context: option readers and
// dropped files.
#include <string.h>

#include "input/input.h"
#include "input/input_internal.h"
#include "player/external_files.h"
#include "ta/ta.h"

static bool read_opt(struct qv_input_ctx *ictx, bool qv_input_opts::*field)
{
    pthread_mutex_lock(&ictx->mutex);
    bool r = ictx->opts.*field;
    pthread_mutex_unlock(&ictx->mutex);
    return r;
}

bool qv_input_use_alt_gr(struct qv_input_ctx *ictx) { return read_opt(ictx, &qv_input_opts::use_alt_gr); }

bool qv_input_use_media_keys(struct qv_input_ctx *ictx) { return read_opt(ictx, &qv_input_opts::use_media_keys); }

bool qv_input_mouse_enabled(struct qv_input_ctx *ictx)
{
    return read_opt(ictx, &qv_input_opts::enable_mouse_movements);
}

bool qv_input_vo_keyboard_enabled(struct qv_input_ctx *ictx) { return read_opt(ictx, &qv_input_opts::vo_key_input); }

static void queue_drop(struct qv_input_ctx *ictx, const char *a, const char *b, const char *c)
{
    const char *cmd[] = {"osd-auto", a, b, c, nullptr};
    qv_input_run_cmd(ictx, cmd);
}

void qv_event_drop_files(struct qv_input_ctx *ictx, int num_files, char **files, enum qv_dnd_action action)
{
    bool all_subs = num_files > 0;
    for (int i = 0; i < num_files; i++)
        all_subs &= qv_might_be_subtitle_file(files[i]);
    if (all_subs) {
        for (int i = 0; i < num_files; i++)
            queue_drop(ictx, "sub-add", files[i], nullptr);
        return;
    }
    if (action == QV_DND_INSERT_NEXT) {
        // In reverse, so that the list keeps its order after the current
        // entry; the first one plays.
        for (int i = num_files - 1; i >= 0; i--)
            queue_drop(ictx, "loadfile", files[i], i == 0 ? "insert-next-play" : "insert-next");
        return;
    }
    for (int i = 0; i < num_files; i++)
        queue_drop(ictx, "loadfile", files[i], i == 0 && action == QV_DND_REPLACE ? "replace" : "append-play");
}

// The MIME types dropped data is taken in, with their scores.
static const struct {
    const char *type;
    int score;
} mime_types[] = {
    {"text/uri-list", 10},
    {"text/plain;charset=utf-8", 5},
    {"text/plain", 4},
    {"text", 0},
};

int qv_event_get_mime_type_score(struct qv_input_ctx *, const char *mime_type)
{
    for (const auto &m : mime_types) {
        if (strcmp(mime_type, m.type) == 0)
            return m.score;
    }
    return -1;
}

int qv_event_drop_mime_data(struct qv_input_ctx *ictx, const char *mime_type, bstr data, enum qv_dnd_action action)
{
    if (qv_event_get_mime_type_score(ictx, mime_type) < 0)
        return -1;
    void *tmp = ta_new_context(nullptr);
    char **files = nullptr;
    int num_files = 0;
    while (data.len) {
        bstr line = bstr_splitchar(data, &data, '\n');
        line = bstr_strip_linebreaks(line);
        if (!line.len || bstr_startswith0(line, "#"))
            continue;
        QV_TARRAY_APPEND(tmp, files, num_files, bstrto0(tmp, line));
    }
    qv_event_drop_files(ictx, num_files, files, action);
    ta_free(tmp);
    return num_files > 0;
}
