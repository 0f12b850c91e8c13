// Leaks inside third-party libraries that the leak checker should not report
// for this test program: libx265 3.5 keeps per-encoder filter buffers that
// x265_encoder_close never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
