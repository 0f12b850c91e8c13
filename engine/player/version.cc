// The player's version report: the engine's version line, the build date,
// the libplacebo version and the versions of the FFmpeg libraries, with the
// build configuration in verbose logs.
#include "player/version.h"

// libplacebo 4.208 declares its version function without C linkage.
extern "C" {
#include <libplacebo/config.h>
}

#include "common/av_common.h"
#include "common/msg.h"

#ifndef QOV_ENGINE_IDENTIFIER
#define QOV_ENGINE_IDENTIFIER "io.qov.duzoroz"
#endif

const char qv_version_text[] = "qov v0.1.0";
const char qv_configuration_text[] =
    "--buildtype=release --libqov-only --gl=enabled --videotoolbox-gl=enabled --coreaudio=enabled "
    "--cocoa=enabled --manpage-build=disabled --lua=disabled --javascript=disabled "
    "--libarchive=disabled --libbluray=disabled --uchardet=disabled --libavdevice=enabled";

static const char notice_text[] = "Copyright © 2026 the libqov-duzoroz developers (" QOV_ENGINE_IDENTIFIER ")";
static const char feature_list[] = "cocoa coreaudio gl libavdevice libplacebo videotoolbox-gl";

void qv_print_version(struct qv_log *log, bool always)
{
    int level = always ? QV_MSGL_INFO : QV_MSGL_V;
    qv_msg(log, level, "%s %s\n", qv_version_text, notice_text);
    qv_msg(log, level, " built on %s\n", __DATE__ " " __TIME__);
    qv_msg(log, level, "libplacebo version: %s\n", pl_version());
    check_library_versions(log, level);
    if (!always) {
        qv_msg(log, QV_MSGL_V, "Configuration: %s\n", qv_configuration_text);
        qv_msg(log, QV_MSGL_V, "List of enabled features: %s\n", feature_list);
    }
}
