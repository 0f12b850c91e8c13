// The terminal's key decoder over arbitrary bytes; the first byte says whether
// the input ends with the quiet moment that turns a lone ESC into a key.
#include "fuzz_engine.h"
#include "common/global.h"
#include "input/input.h"
#include "osdep/terminal_decode.h"
#include "ta/ta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    void *ctx = ta_new_context(nullptr);
    qv_input_ctx *input = qv_input_init(ctx, fuzz_global()->log);
    qv_input_record_events(input, true);
    terminal_decode_input(input, data + 1, size - 1, data[0] & 1);
    int num = 0;
    qv_input_take_events(input, ctx, &num);
    ta_free(ctx);
    return 0;
}
