#include "vips_runtime.h"

#include <vips/vips.h>

#include <mutex>

namespace qrb::vips {

namespace {

// libvips reports decoder warnings through GLib's log. The programs built on
// this layer own their standard error, so the library's chatter is dropped;
// real failures come back as error results.
void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

bool ensureStarted() {
  static bool started = [] {
    if (VIPS_INIT("qrb-platform") != 0) return false;
    for (const char* domain : {"VIPS", "GLib-GObject"}) {
      g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                        dropMessage, nullptr);
    }
    // Decoded images stay with their CGImage; the operation cache only keeps
    // memory alive after the caller is done with it.
    vips_cache_set_max(0);
    return true;
  }();
  return started;
}

}  // namespace qrb::vips
