// Host time: Mach absolute time ticks and their conversion to nanoseconds.
#pragma once
#include <CoreAudio/AudioHardware.h>

#ifdef __cplusplus
extern "C" {
#endif

QRB_AUDIO_EXPORT UInt64 AudioGetCurrentHostTime(void);
QRB_AUDIO_EXPORT UInt64 AudioConvertHostTimeToNanos(UInt64 hostTime);
QRB_AUDIO_EXPORT UInt64 AudioConvertNanosToHostTime(UInt64 nanos);

#ifdef __cplusplus
}
#endif
