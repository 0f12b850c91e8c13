// Stand-in for the front end in library mode, until the front end itself
// joins the engine: it keeps the input context it is given, destroys its
// client handle "mac" at once and creates no back end.
#include "osdep/mac/app_bridge.h"

#include <atomic>

#include "qov/client.h"

static std::atomic<struct qv_input_ctx *> front_end_input;

void cocoa_set_input_context(struct qv_input_ctx *input_context)
{
    front_end_input = input_context;
}

void cocoa_set_qov_handle(struct qov_handle *ctx)
{
    qov_destroy(ctx);
}
