// libavcodec as the engine uses it, on the releases it is built against
// (Debian 12 ships libavcodec 59, FFmpeg 5.1). Names a release lacks are
// bridged here.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

// DTS:X profiles arrived after FFmpeg 5.1; a release without them never
// reports them, so the values only have to stay clear of the others.
#ifndef FF_PROFILE_DTS_HD_MA_X
#define FF_PROFILE_DTS_HD_MA_X 61
#endif
#ifndef FF_PROFILE_DTS_HD_MA_X_IMAX
#define FF_PROFILE_DTS_HD_MA_X_IMAX 62
#endif

// libavcodec 59 still asks callers to mark their get_buffer2 callbacks as
// safe for frame threading, which newer releases assume.
static inline void qv_avctx_mark_thread_safe_callbacks(AVCodecContext *avctx)
{
#if FF_API_THREAD_SAFE_CALLBACKS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    avctx->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#else
    (void)avctx;
#endif
}
