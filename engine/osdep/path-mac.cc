// Directory kinds the application environment answers: the main bundle's
// resources and the desktop.
#include <Foundation/NSBundle.hpp>

#include <stdlib.h>
#include <string.h>

#include "misc/path_utils.h"
#include "osdep/path.h"
#include "ta/ta.h"

const char *qv_get_platform_path_mac(void *talloc_ctx, const char *type)
{
    if (strcmp(type, "osxbundle") == 0 && getenv("QOVBUNDLE")) {
        NS::AutoreleasePool *pool = NS::AutoreleasePool::alloc()->init();
        NS::Bundle *bundle = NS::Bundle::mainBundle();
        char *res = nullptr;
        if (bundle)
            res = ta_xstrdup(talloc_ctx, bundle->resourcePath()->utf8String());
        pool->drain();
        return res;
    }
    if (strcmp(type, "desktop") == 0 && getenv("HOME"))
        return qv_path_join(talloc_ctx, getenv("HOME"), "Desktop");
    return nullptr;
}
