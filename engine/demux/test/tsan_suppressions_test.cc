// Races that ThreadSanitizer reports for this test program but that are
// ordered: libavutil (not instrumented) counts buffer references with
// atomics the checker does not see, so the last reference's free looks
// unordered against reads made on another thread while it held its own
// reference.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:av_buffer_unref\n";
}
