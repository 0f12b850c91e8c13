// IPC request lines run on a live player, as a connection runs them: one
// embedded player made once, in a temporary folder that is its working and
// configuration directory, with every command row that starts processes,
// writes files, loads scripts, files or configuration, or ends the player
// refused by the parser. The replies are dropped.
#include <stdlib.h>
#include <unistd.h>

#include "fuzz_engine.h"
#include "input/cmd.h"
#include "input/ipc.h"
#include "qov/client.h"
#include "ta/ta.h"

namespace {

const char *const refused_rows[] = {
    "quit", "quit-watch-later", "run", "subprocess", "screenshot", "screenshot-to-file",
    "write-watch-later-config", "delete-watch-later-config", "load-script", "load-config-file",
    "load-input-conf", "loadfile", "loadlist", "sub-add", "audio-add", "video-add", "overlay-add", "dump-cache",
    "ab-loop-dump-cache", nullptr};

qov_handle *live_player()
{
    static qov_handle *h = [] {
        char dir[] = "/tmp/qov-fuzz-ipc-XXXXXX";
        if (!mkdtemp(dir) || chdir(dir) != 0)
            abort();
        setenv("QOV_HOME", dir, 1);
        setenv("HOME", dir, 1);
        qv_cmd_set_disabled(refused_rows);
        qov_handle *p = qov_create();
        if (!p || qov_initialize(p) < 0)
            abort();
        return qov_create_client(p, "ipc");
    }();
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    qov_handle *h = live_player();
    void *ctx = ta_new_context(nullptr);
    bstr buf = bstr_from(data, size);
    while (buf.len)
        ta_free(qv_ipc_consume_next_command(h, ctx, &buf));
    // Drop what the requests queued, so the ring never fills.
    while (qov_wait_event(h, 0)->event_id != QOV_EVENT_NONE) {
    }
    ta_free(ctx);
    return 0;
}
