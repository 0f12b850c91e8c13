// What the desktop front end asks of the input context: option readers and
// dropped files.
#include <string.h>

#include "input/input.h"
#include "input/input_internal.h"
#include "player/external_files.h"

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
