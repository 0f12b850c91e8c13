// The player's version report: the engine's version line, the build date and
// the versions of the FFmpeg libraries the engine is linked with.
#include "player/version.h"

// avutil.h asks C++ users for the C99 constant macros.
#ifndef __STDC_CONSTANT_MACROS
#define __STDC_CONSTANT_MACROS
#endif
extern "C" {
#include <libavutil/avutil.h>
}

#include "common/msg.h"

#ifndef QOV_ENGINE_IDENTIFIER
#define QOV_ENGINE_IDENTIFIER "io.qov.duzoroz"
#endif

static void print_library(struct qv_log *log, int level, const char *name, unsigned build, unsigned run)
{
    if (build == run) {
        qv_msg(log, level, "   %-15s %d.%d.%d\n", name, AV_VERSION_MAJOR(run), AV_VERSION_MINOR(run),
               AV_VERSION_MICRO(run));
    } else {
        qv_msg(log, level, "   %-15s %d.%d.%d (runtime %d.%d.%d)\n", name, AV_VERSION_MAJOR(build),
               AV_VERSION_MINOR(build), AV_VERSION_MICRO(build), AV_VERSION_MAJOR(run), AV_VERSION_MINOR(run),
               AV_VERSION_MICRO(run));
    }
}

void qv_print_version(struct qv_log *log, bool always)
{
    int level = always ? QV_MSGL_INFO : QV_MSGL_V;
    qv_msg(log, level, "libqov-duzoroz (" QOV_ENGINE_IDENTIFIER ")\n");
    qv_msg(log, level, " built on " __DATE__ " " __TIME__ "\n");
    qv_msg(log, level, "FFmpeg version: %s\n", av_version_info());
    qv_msg(log, level, "FFmpeg library versions:\n");
    print_library(log, level, "libavutil", LIBAVUTIL_VERSION_INT, avutil_version());
}
