// What ThreadSanitizer is not to report in the programs of a
// thread-sanitizer build (the test programs, their helper programs and the
// player). The outside libraries run threads of their own
// (libavcodec's frame threads, libx265's frame and row encoders, which
// libavcodec's HEVC encoder drives, libdav1d's workers, which libavcodec's
// AV1 decoder drives, the slice threads libavutil runs for
// libavfilter and libswscale, libvips' workers on glib's thread pool, which
// decode with libpng and zlib, and Mesa's software OpenGL driver with its
// rasteriser threads) and hand memory and locks between them with
// atomics that are not instrumented, so the checker sees their allocations,
// frees, copies and unlocks unordered against the thread that later uses
// them. Everything these libraries call is left out; our own code is
// checked in full.
// Mesa compiles shaders with LLVM, which registers the compiled code's
// frames with the unwinder in libgcc_s. Locks those two take look held
// after the driver returns (their release goes through the driver, which
// the checker does not watch), so every later lock seems ordered after them:
// lock-order reports through the two libraries are left out, their races
// are not. The same goes for libplacebo, which takes its own locks in both
// orders on the video output's one thread (its shader dispatcher's lock
// while a frame is drawn, and around a screenshot's GPU work outside one).
// Decoded audio is checked for bad floats in place, in buffers that
// libavcodec's pool hands out again once their last reference (dropped on
// the audio output's thread, through libavutil's atomics) is gone: the
// checker sees that write unordered against the output's earlier read.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libavcodec.so\n"
           "called_from_lib:libx265.so\n"
           "called_from_lib:libdav1d.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libavfilter.so\n"
           "called_from_lib:libswscale.so\n"
           "called_from_lib:libvips.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libpng16.so\n"
           "called_from_lib:libz.so\n"
           "called_from_lib:swrast_dri.so\n"
           "race:qv_aframe_sanitize_float\n"
           "deadlock:libLLVM\n"
           "deadlock:libgcc_s.so\n"
           "deadlock:libplacebo.so\n";
}
