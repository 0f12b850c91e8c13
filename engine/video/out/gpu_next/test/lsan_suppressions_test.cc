// Leaks inside third-party libraries that the leak checker should not report
// for this test program: libplacebo 4.208 never frees the entries of frames
// still queued when a frame queue is destroyed, nor small allocations its
// renderer makes while mixing frames. Its code keeps no frame pointers, so
// the checker's stacks end inside it and the library is all they can name.
extern "C" const char *__lsan_default_suppressions() { return "leak:libplacebo.so\n"; }
