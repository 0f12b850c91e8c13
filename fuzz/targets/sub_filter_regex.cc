// The regex subtitle filter on event text from a file, against fixed user
// patterns (the patterns are the user's options, not outside input); the
// first byte's low bit asks for plain-text matching.
#include "common/global.h"
#include "fuzz_sub_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!size)
        return 0;
    static const char *const patterns[] = {"^ads", "(www|http)[^ ]*\\.(com|net)$", "[[:upper:]]{3,}:", "x*y*z*$",
                                           nullptr};
    sd_filter_opts opts = {};
    opts.rf_enable = true;
    opts.rf_plain = data[0] & 1;
    opts.rf_items = (char **)patterns;
    fuzz_run_sub_filter(&sd_filter_regex, &opts, bstr_from(data + 1, size - 1));
    return 0;
}
