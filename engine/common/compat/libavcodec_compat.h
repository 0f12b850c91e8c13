// libavcodec 59 (FFmpeg 5.1) still asks callers to mark their get_buffer2
// callbacks as safe for frame threading, which newer releases assume.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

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
