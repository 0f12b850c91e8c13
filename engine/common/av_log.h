// The bridge from FFmpeg's av_log into the engine's logs: the first engine
// instance that initialises the libraries owns it, and messages land on its
// log "ffmpeg" or on the children "audio", "video" and "demuxer" chosen by
// the logging object's class.
#pragma once

#include <stdarg.h>

struct qov_global;

// Installs the bridge when no instance owns it yet; every call also starts
// libavformat's networking and registers libavdevice's devices.
void init_libav(struct qov_global *global);
// Restores FFmpeg's own logging when this instance owns the bridge.
void uninit_libav(struct qov_global *global);
// The av_log callback.
void qv_msg_av_log_callback(void *ptr, int level, const char *fmt, va_list vl);
