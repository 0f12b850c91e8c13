// The rebuild of WebVTT cues stored in WebM: the parts lie inside the
// payload, and a cue's text is never empty nor ends in a line break.
#include <stdlib.h>

#include "fuzz_engine.h"
#include "sub/lavc_conv.h"

static bool inside(bstr part, const uint8_t *data, size_t size)
{
    return !part.len || (part.start >= data && part.start + part.len <= data + size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bstr id = {}, settings = {}, text = {};
    if (!lavc_conv_split_webvtt_cue(bstr_from(data, size), &id, &settings, &text))
        return 0;
    if (!inside(id, data, size) || !inside(settings, data, size) || !inside(text, data, size) || !text.len)
        abort();
    unsigned char last = text.start[text.len - 1];
    if (last == '\r' || last == '\n')
        abort();
    return 0;
}
