// STAND-IN control until the playback core closes its own video output:
// kill_video_async calls fn(ctx), which must close the "libqov" VO (from
// another thread, as the core would).
#pragma once

void qv_kill_video_stand_in_set(void (*fn)(void *ctx), void *ctx);
