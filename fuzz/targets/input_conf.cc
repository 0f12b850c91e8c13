// input.conf texts: the text is parsed into an input context (as user and as
// built-in bindings), then each input byte is fed as a key so that the
// bindings are looked up; every queued command is taken and freed.
#include "common/global.h"
#include "fuzz_engine.h"
#include "input/input.h"
#include "input/keycodes.h"
#include "ta/ta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qov_global *global = fuzz_global();
    qv_input_ctx *ictx = qv_input_init(nullptr, global->log);
    bstr text = {(unsigned char *)data, size};
    qv_input_parse_config_text(ictx, text, "fuzz", false);
    qv_input_parse_config_text(ictx, text, "fuzz-builtin", true);
    for (size_t n = 0; n < size && n < 64; n++) {
        qv_input_put_key(ictx, data[n] | QV_KEY_STATE_DOWN);
        qv_input_put_key(ictx, data[n] | QV_KEY_STATE_UP);
        while (qv_cmd *cmd = qv_input_read_cmd(ictx))
            qv_cmd_free(cmd);
    }
    ta_free(ictx);
    return 0;
}
