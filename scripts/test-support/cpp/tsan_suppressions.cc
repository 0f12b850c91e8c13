// What ThreadSanitizer is not to report in the programs of a
// thread-sanitizer build (the test programs, their helper programs and the
// player). The outside libraries run threads of their own
// (libavcodec's frame threads, the slice threads libavutil runs for
// libavfilter and libswscale, libvips' workers on glib's thread pool, which
// decode with libpng and zlib, and Mesa's software OpenGL driver with its
// rasteriser threads) and hand memory and locks between them with
// atomics that are not instrumented, so the checker sees their allocations,
// frees, copies and unlocks unordered against the thread that later uses
// them. Everything these libraries call is left out; our own code is
// checked in full.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libavcodec.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libavfilter.so\n"
           "called_from_lib:libswscale.so\n"
           "called_from_lib:libvips.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libpng16.so\n"
           "called_from_lib:libz.so\n"
           "called_from_lib:swrast_dri.so\n";
}
