// The bridge functions: each hands one request to the hub.
#include "osdep/mac/app_bridge.h"

#include "options/options.h"
#include "osdep/mac/app_hub.h"
#include "osdep/mac/app_icon.h"
#include "osdep/mac/macos_options.h"
#include "ta/ta.h"

using qv_mac::AppHub;

void cocoa_set_input_context(struct qv_input_ctx *input_context) { AppHub::shared()->initInput(input_context); }

void cocoa_release_input_context(struct qv_input_ctx *input_context)
{
    AppHub::shared()->releaseInput(input_context);
}

void cocoa_set_qov_handle(struct qov_handle *ctx) { AppHub::shared()->initQov(ctx); }

void cocoa_init_cocoa_cb(void) { AppHub::shared()->initVadidOz(); }

void cocoa_init_media_keys(void) { AppHub::shared()->startRemote(); }

void cocoa_uninit_media_keys(void) { AppHub::shared()->stopRemote(); }

const unsigned char *app_bridge_icon_bytes(void) { return qv_app_icon; }

size_t app_bridge_icon_length(void) { return qv_app_icon_length; }

void app_bridge_tarray_append(void *ta_parent, void ***array, int *count, void *item)
{
    size_t capacity = *array ? ta_get_size(*array) / sizeof(void *) : 0;
    if ((size_t)*count >= capacity) {
        size_t room = (size_t)*count * 2 + 2;
        *array = (void **)ta_xrealloc_size(ta_parent, *array, room * sizeof(void *));
    }
    (*array)[(*count)++] = item;
}

const struct m_sub_options *app_bridge_mac_conf(void) { return &macos_conf; }

const struct m_sub_options *app_bridge_vo_conf(void) { return &vo_sub_opts; }

const struct m_sub_options *app_bridge_root_conf(void) { return &qv_opt_root; }
