// User LUT slots (see lut.h).
#include "video/out/gpu_next/lut.h"

#include <string.h>

#include "options/path.h"
#include "stream/stream.h"
#include "ta/ta.h"

void free_lut(struct user_lut *slot)
{
    pl_lut_free(&slot->lut);
    ta_free(slot->path);
    slot->path = nullptr;
}

void update_lut(struct user_lut *slot, const char *opt, void *talloc, struct qv_log *log, pl_log pllog,
                struct qov_global *global)
{
    if (!opt || !opt[0]) {
        free_lut(slot);
        return;
    }
    if (slot->path && strcmp(slot->path, opt) == 0)
        return; // already loaded
    free_lut(slot);
    slot->path = ta_xstrdup(talloc, opt);
    void *ta = ta_xnew_context(nullptr);
    char *file = qv_get_user_path(ta, global, opt);
    QV_VERBOSE(log, "Loading custom LUT '%s'\n", file);
    struct bstr data = stream_read_file(file, ta, global, kMaxLutSize);
    if (!data.len) {
        QV_ERR(log,
               "Failed to read LUT data from %s, make sure it's a valid file and smaller or equal to %d bytes\n",
               file, kMaxLutSize);
    } else {
        slot->lut = pl_lut_parse_cube(pllog, (const char *)data.start, data.len);
    }
    ta_free(ta);
}
