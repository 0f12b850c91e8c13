// A caching wrapper around libswscale that converts and scales one image
// into another, rebuilding the libswscale context only when the source or
// destination parameters or the flags change.
#pragma once

#include "video/image.h"

struct SwsContext;
struct SwsFilter;
struct qv_log;
struct qov_global;
struct m_config_cache;

#define QV_SWS_PARAM_DEFAULT 123456.0

struct qv_sws_context {
    qv_log *log;
    int flags;
    bool allow_zimg;
    bool force_reload;
    qv_image_params src, dst;
    int force_scaler; // 0 auto, 1 libswscale, 2 another scaler (none here)
    SwsFilter *src_filter, *dst_filter;
    double scaler_params[2];
    SwsContext *sws;
    bool supports_csp;
    m_config_cache *opts_cache;
    qv_sws_context *cached; // the settings sws was built with
    qv_image *aligned_src, *aligned_dst;
    int reinit_count;       // libswscale contexts built so far
};

// The "sws" option group: the user's software-scaler settings.
struct qv_sws_opts {
    int scaler;
    float lum_gblur, chr_gblur;
    int chr_vshift, chr_hshift;
    float chr_sharpen, lum_sharpen;
    bool fast;
    bool bitexact;
    bool zimg;
};

extern const struct m_sub_options sws_conf;

qv_sws_context *qv_sws_alloc(void *talloc_ctx);
// Makes the context follow the "sws" options of the player.
void qv_sws_enable_cmdline_opts(qv_sws_context *ctx, qov_global *global);
int qv_sws_reinit(qv_sws_context *ctx);
int qv_sws_scale(qv_sws_context *ctx, qv_image *dst, qv_image *src);
// Converts src into dst with a scaler made for this one call, following the
// user's "sws" options when global is given; errors go to log.
int qv_sws_scale_once(qv_image *dst, qv_image *src, qov_global *global, qv_log *log);
bool qv_sws_supported_format(int imgfmt);
bool qv_sws_supports_formats(qv_sws_context *ctx, int imgfmt_out, int imgfmt_in);
int qv_image_sw_blur_scale(qv_image *dst, qv_image *src, float gblur);
qv_image *qv_img_swap_to_native(qv_image *img);
