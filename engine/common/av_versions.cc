// The FFmpeg libraries the engine was built against and those it runs with.
// A mismatch is reported to the caller: the engine lives in its host's
// process, so it never ends the process over it.
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/ffversion.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "common/av_common.h"
#include "common/msg.h"

int qv_av_libraries(qv_av_library out[8])
{
    const qv_av_library libs[] = {
        {"libavcodec", LIBAVCODEC_VERSION_INT, avcodec_version()},
        {"libavdevice", LIBAVDEVICE_VERSION_INT, avdevice_version()},
        {"libavfilter", LIBAVFILTER_VERSION_INT, avfilter_version()},
        {"libavformat", LIBAVFORMAT_VERSION_INT, avformat_version()},
        {"libavutil", LIBAVUTIL_VERSION_INT, avutil_version()},
        {"libswresample", LIBSWRESAMPLE_VERSION_INT, swresample_version()},
        {"libswscale", LIBSWSCALE_VERSION_INT, swscale_version()},
    };
    int n = 0;
    for (const qv_av_library &lib : libs)
        out[n++] = lib;
    return n;
}

#define VERSION_PARTS(v) (int)((v) >> 16), (int)(((v) >> 8) & 0xff), (int)((v) & 0xff)

bool qv_check_av_libraries(qv_log *log, int msgl, const qv_av_library *libs, int num)
{
    const char *runtime = av_version_info();
    qv_msg(log, msgl, "FFmpeg version: %s", FFMPEG_VERSION);
    if (strcmp(runtime, FFMPEG_VERSION) != 0)
        qv_msg(log, msgl, " (runtime %s)", runtime);
    qv_msg(log, msgl, "\nFFmpeg library versions:\n");
    for (int n = 0; n < num; n++) {
        const qv_av_library &l = libs[n];
        qv_msg(log, msgl, "   %-15s %d.%d.%d", l.name, VERSION_PARTS(l.build));
        if (l.build != l.runtime)
            qv_msg(log, msgl, " (runtime %d.%d.%d)", VERSION_PARTS(l.runtime));
        qv_msg(log, msgl, "\n");
        if ((l.runtime >> 16) != (l.build >> 16) || l.runtime < l.build) {
            QV_ERR(log, "%s: build version %d.%d.%d incompatible with runtime version %d.%d.%d\n", l.name,
                   VERSION_PARTS(l.build), VERSION_PARTS(l.runtime));
            return false;
        }
    }
    return true;
}

bool check_library_versions(qv_log *log, int msgl)
{
    qv_av_library libs[8];
    int num = qv_av_libraries(libs);
    return qv_check_av_libraries(log, msgl, libs, num);
}
