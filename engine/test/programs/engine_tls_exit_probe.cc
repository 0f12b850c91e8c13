// Places the dynamic TLS block of a library loaded with dlopen 16 bytes past
// a page start, where the address sanitizer's leak check at exit misreads a
// block's range unless its TLS hook is off, and leaves a heap block of 4321
// bytes unreachable for the leak report. The library's TLS keeps a heap
// block of 1234 bytes, which is not a leak. Run with the sanitizer's
// quarantine off ("quarantine_size_mb=0:thread_local_quarantine_size_kb=0")
// so that a freed block is the next one of its size.
//   engine_tls_exit_probe LIBRARY
// Prints "tls block at page offset N" (or "not placed").
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <thread>

namespace {

// The library's TLS size; the sanitizer's allocator puts its 16-byte chunk
// header in front of a block that small.
constexpr size_t kTlsSize = 24, kHeader = 16, kPage = 4096;
constexpr int kMaxSteps = 1024;
void *kept[kMaxSteps];

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    void *lib = dlopen(argv[1], RTLD_NOW);
    auto hold = lib ? reinterpret_cast<void *(*)(size_t)>(dlsym(lib, "engine_tls_hold")) : nullptr;
    if (!hold) {
        fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    // Only a thread that is gone knew this block.
    std::thread([] {
        void *volatile lost = malloc(4321);
        (void)lost;
    }).join();
    // Allocates until a block of that size comes from the chunk at a page
    // start, and frees it for glibc's allocation of the TLS.
    void *page_start = nullptr;
    for (int n = 0; !page_start && n < kMaxSteps; n++) {
        kept[n] = malloc(kTlsSize);
        if ((uintptr_t)kept[n] % kPage == kHeader)
            page_start = kept[n];
    }
    if (!page_start) {
        puts("not placed");
        return 4;
    }
    free(page_start);
    uintptr_t block = (uintptr_t)hold(1234);
    printf("tls block at page offset %lu\n", (unsigned long)(block % kPage));
    fflush(stdout);
    return 0;
}
