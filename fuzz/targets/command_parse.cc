// Command texts and command nodes: the text parser on the input as one line,
// and the node parser on the input read as JSON (an array or a map). Every
// command made is dumped, cloned and freed.
#include "common/global.h"
#include "common/msg.h"
#include "fuzz_engine.h"
#include "input/cmd.h"
#include "misc/json.h"
#include "ta/ta.h"

static void exercise(qv_log *log, qv_cmd *cmd)
{
    if (!cmd)
        return;
    qv_cmd_dump(log, QV_MSGL_FATAL, "fuzz", cmd);
    qv_input_is_repeatable_cmd(cmd);
    qv_input_is_scalable_cmd(cmd);
    qv_cmd *copy = qv_cmd_clone(nullptr, cmd);
    qv_cmd_dump(log, QV_MSGL_FATAL, "copy", copy);
    qv_cmd_free(copy);
    qv_cmd_free(cmd);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qv_log *log = fuzz_global()->log;
    void *ctx = ta_new_context(nullptr);
    exercise(log, qv_input_parse_cmd_str(log, (bstr){(unsigned char *)data, size}, "fuzz"));
    char *text = fuzz_cstring(ctx, data, size);
    qov_node node;
    if (json_parse(ctx, &node, &text, 20) >= 0)
        exercise(log, qv_input_parse_cmd_node(log, &node));
    ta_free(ctx);
    return 0;
}
