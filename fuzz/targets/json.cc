// The JSON reader, and the writer on what it read: whatever the writer makes
// of a parsed tree must read back (except the pretty form of a top-level
// string, which is the raw text by design).
#include <stdlib.h>

#include <initializer_list>

#include "fuzz_engine.h"
#include "misc/json.h"
#include "misc/node.h"
#include "ta/ta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    void *ctx = ta_new_context(nullptr);
    char *text = fuzz_cstring(ctx, data, size);
    qov_node node;
    if (json_parse(ctx, &node, &text, 50) >= 0) {
        char *compact = ta_xstrdup(ctx, "");
        char *pretty = ta_xstrdup(ctx, "");
        if (json_write(&compact, &node) < 0 || json_write_pretty(&pretty, &node) < 0)
            abort();
        bool raw_pretty = node.format == QOV_FORMAT_STRING;
        for (char *written : {compact, raw_pretty ? compact : pretty}) {
            qov_node again;
            char *p = ta_xstrdup(ctx, written); // parsing works in place
            if (json_parse(ctx, &again, &p, 51) < 0)
                abort(); // the writer made text its own reader refuses
        }
    }
    ta_free(ctx);
    return 0;
}
