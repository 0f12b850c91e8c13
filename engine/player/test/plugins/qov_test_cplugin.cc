// A native plug-in for the script tests: it reaches the player only through
// the pfn_ variables the loader fills, writes its client name and the result
// of a command to the file named by QOV_TEST_CPLUGIN_OUT, and returns.
#include <stdio.h>
#include <stdlib.h>

#include "qov/client.h"

static qov_event *preset_wait_event(qov_handle *, double)
{
    return nullptr;
}

extern "C" {
__attribute__((visibility("default"))) qov_event *(*pfn_qov_wait_event)(qov_handle *, double) = preset_wait_event;
__attribute__((visibility("default"))) const char *(*pfn_qov_client_name)(qov_handle *);
__attribute__((visibility("default"))) int (*pfn_qov_set_property_string)(qov_handle *, const char *, const char *);

__attribute__((visibility("default"))) int qov_open_cplugin(qov_handle *h)
{
    const char *out = getenv("QOV_TEST_CPLUGIN_OUT");
    FILE *f = out ? fopen(out, "a") : nullptr;
    if (!f || pfn_qov_wait_event == preset_wait_event)
        return 1;
    qov_event *ev = pfn_qov_wait_event(h, 0);
    int r = pfn_qov_set_property_string(h, "osd-duration", "4321");
    fprintf(f, "%s so %d %d\n", pfn_qov_client_name(h), ev != nullptr, r);
    fclose(f);
    return 0;
}
}
