// A library with 24 bytes of TLS, the size of LLVM's: loaded with dlopen, its
// TLS is a block glibc allocates with malloc on a thread's first access.
#include <stdlib.h>

namespace {
thread_local void *held[3];
}

// Keeps a heap block of the given size only in this thread's TLS; returns
// where that TLS is.
extern "C" __attribute__((visibility("default"))) void *engine_tls_hold(size_t size)
{
    held[0] = malloc(size);
    return held;
}
