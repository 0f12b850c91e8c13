// IPC request lines run on a live player, as a connection runs them: one
// embedded player made once, in a temporary folder that is its working and
// configuration directory. The parser refuses every command row that starts
// processes, writes files, loads scripts, files or configuration, ends the
// player or sets properties (an option naming a file could point anywhere),
// and property writes through the JSON shorthands skip options that name
// files. The replies are dropped.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fuzz_engine.h"
#include "input/cmd.h"
#include "input/ipc.h"
#include "misc/json.h"
#include "misc/node.h"
#include "options/m_config_frontend.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "qov/client.h"
#include "ta/ta.h"

namespace {

const char *const refused_rows[] = {
    "quit", "quit-watch-later", "run", "subprocess", "screenshot", "screenshot-to-file",
    "write-watch-later-config", "delete-watch-later-config", "load-script", "load-config-file",
    "load-input-conf", "loadfile", "loadlist", "sub-add", "audio-add", "video-add", "overlay-add", "dump-cache",
    "ab-loop-dump-cache", "set", "del", "add", "cycle", "multiply", "cycle-values", "change-list", nullptr};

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

// Whether the line is a JSON property write of an option that names a file
// (or of a sub-path, which could reach one).
bool writes_file_option(qov_handle *h, bstr line)
{
    void *ta = ta_new_context(nullptr);
    char *text = bstrto0(ta, line);
    char *src = text;
    json_skip_whitespace(&src);
    qov_node req;
    bool refused = false;
    if (src[0] == '{' && json_parse(ta, &req, &src, 50) >= 0 && req.format == QOV_FORMAT_NODE_MAP) {
        qov_node *cmd = node_map_get(&req, "command");
        if (cmd && cmd->format == QOV_FORMAT_NODE_ARRAY && cmd->u.list->num >= 2 &&
            cmd->u.list->values[0].format == QOV_FORMAT_STRING &&
            strncmp(cmd->u.list->values[0].u.string, "set_property", 12) == 0) {
            qov_node *name = &cmd->u.list->values[1];
            refused = name->format != QOV_FORMAT_STRING || strchr(name->u.string, '/');
            if (!refused) {
                qv_core_lock(h->qvctx);
                m_config_option *co = m_config_get_co_any(h->qvctx->option_config, bstr0(name->u.string));
                refused = co && (co->opt->flags & OPTF_FILE);
                qv_core_unlock(h->qvctx);
            }
        }
    }
    ta_free(ta);
    return refused;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    qov_handle *h = live_player();
    void *ctx = ta_new_context(nullptr);
    bstr buf = bstr_from(data, size);
    while (buf.len) {
        int nl = bstrchr(buf, '\n');
        bstr line = nl < 0 ? buf : bstr_splice(buf, 0, nl + 1);
        bstr rest = nl < 0 ? bstr0(nullptr) : bstr_cut(buf, nl + 1);
        if (!writes_file_option(h, line))
            ta_free(qv_ipc_consume_next_command(h, ctx, &line));
        buf = rest;
    }
    // Drop what the requests queued, so the ring never fills.
    while (qov_wait_event(h, 0)->event_id != QOV_EVENT_NONE) {
    }
    ta_free(ctx);
    return 0;
}
