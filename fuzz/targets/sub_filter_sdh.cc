// The SDH subtitle filter on event text: the first byte picks the "harder"
// mode, the rest is the Text field.
#include "common/global.h"
#include "fuzz_sub_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!size)
        return 0;
    static const char *const enclosures[] = {"()", "[]", "\xef\xbc\x88\xef\xbc\x89", nullptr};
    sd_filter_opts opts = {};
    opts.sub_filter_SDH = true;
    opts.sub_filter_SDH_harder = data[0] & 1;
    opts.sub_filter_SDH_enclosures = (char **)enclosures;
    fuzz_run_sub_filter(&sd_filter_sdh, &opts, bstr_from(data + 1, size - 1));
    return 0;
}
