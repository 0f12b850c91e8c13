// What the engine expects of libavcodec releases newer than the one it is
// built against (Debian's FFmpeg 5.1), bridged onto the older interface.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <math.h>

// Newer libavcodec releases deprecate ticks_per_frame (FF_API_TICKS_PER_FRAME)
// and read an encoder's frame rate from `framerate`. Older ones run their
// own rate control (the MPEG-4, H.263 and MJPEG family) at 1 / (time_base ×
// ticks_per_frame): with a fine time base such as 1/1500 every frame got
// a sixtieth of its bit budget, and a second pass refused the bit rate as
// too low. Tell them how many ticks make one frame.
static inline void qv_avcodec_set_encoder_frame_rate(AVCodecContext *avctx)
{
#if !defined(FF_API_TICKS_PER_FRAME)
    if (avctx->framerate.num <= 0 || avctx->framerate.den <= 0 || avctx->time_base.num <= 0)
        return;
    double ticks = 1.0 / (av_q2d(avctx->time_base) * av_q2d(avctx->framerate));
    if (ticks >= 2 && ticks < 1e6)
        avctx->ticks_per_frame = (int)lrint(ticks);
#else
    (void)avctx;
#endif
}
