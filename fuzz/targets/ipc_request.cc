// IPC request lines through the request parser alone: the input is split
// into lines as a connection splits them, each line is read as JSON with the
// connection's depth limit and its command (array, map or text) is parsed
// against the command table. No command runs.
#include "common/global.h"
#include "fuzz_engine.h"
#include "input/cmd.h"
#include "input/ipc.h"
#include "misc/json.h"
#include "misc/node.h"
#include "ta/ta.h"

static void parse_request(qv_log *log, char *line)
{
    char *src = line;
    json_skip_whitespace(&src);
    if (!src[0] || src[0] == '#')
        return;
    if (src[0] != '{') {
        qv_cmd_free(qv_input_parse_cmd_str(log, bstr0(src), "ipc"));
        return;
    }
    void *ta = ta_new_context(nullptr);
    qov_node req;
    if (json_parse(ta, &req, &src, 50) >= 0 && req.format == QOV_FORMAT_NODE_MAP) {
        node_map_get(&req, "request_id");
        node_map_get(&req, "async");
        qov_node *cmd = node_map_get(&req, "command");
        if (cmd && (cmd->format == QOV_FORMAT_NODE_ARRAY || cmd->format == QOV_FORMAT_NODE_MAP))
            qv_cmd_free(qv_input_parse_cmd_node(log, cmd));
        char *out = nullptr;
        json_write(&out, &req);
        ta_free(out);
    }
    ta_free(ta);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > QV_IPC_MAX_LINE)
        return 0;
    qv_log *log = fuzz_global()->log;
    void *ctx = ta_new_context(nullptr);
    bstr buf = bstr_from(data, size);
    while (buf.len) {
        int nl = bstrchr(buf, '\n');
        bstr line = nl < 0 ? buf : bstr_splice(buf, 0, nl);
        buf = nl < 0 ? bstr0(nullptr) : bstr_cut(buf, nl + 1);
        parse_request(log, bstrto0(ctx, line));
    }
    ta_free(ctx);
    return 0;
}
