// Edit lists and CUE sheets from outside bytes: the edit-list parser, the
// CUE probe and parser, and the embedded-sheet check on what parsed.
#include "demux/cue.h"
#include "demux/demux_edl.h"
#include "fuzz_engine.h"
#include "common/msg.h"
#include "ta/ta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bstr text = {(unsigned char *)data, size};
    edl_document *doc = parse_edl(text, qv_null_log);
    edl_document_free(doc);
    (void)qv_probe_cue(text);
    if (cue_sheet *sheet = qv_parse_cue(text)) {
        (void)qv_check_embedded_cue(sheet);
        ta_free(sheet);
    }
    return 0;
}
