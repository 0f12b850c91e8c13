// Preloaded into a test program: one step of making a shared-memory object
// fails on its Nth use. QRB_TEST_SHM_FAIL is "open:N", "truncate:N" or
// "mmap:N"; only descriptors that shm_open returned count for the last two.
//
// The library comes first in the child's library list, ahead of a sanitizer
// runtime, so mmap and close can be called before the runtime (or this
// library's constructor) has run: until the real functions are known they go
// straight to the system calls, and nothing here uses a guarded static.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using shm_open_fn = int (*)(const char *, int, mode_t);
using ftruncate_fn = int (*)(int, off_t);
using mmap_fn = void *(*)(void *, size_t, int, int, int, off_t);
using close_fn = int (*)(int);

shm_open_fn real_shm_open;
ftruncate_fn real_ftruncate;
mmap_fn real_mmap;
close_fn real_close;

int shm_fd = -1;
int calls[3];

__attribute__((constructor)) void resolve_real_functions()
{
    real_shm_open = (shm_open_fn)dlsym(RTLD_NEXT, "shm_open");
    real_ftruncate = (ftruncate_fn)dlsym(RTLD_NEXT, "ftruncate");
    real_close = (close_fn)dlsym(RTLD_NEXT, "close");
    real_mmap = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
}

// Whether this use (0 open, 1 truncate, 2 mmap) is the one to fail.
bool fails(int step)
{
    static const char *const names[] = {"open", "truncate", "mmap"};
    const char *spec = getenv("QRB_TEST_SHM_FAIL");
    if (!spec)
        return false;
    const char *colon = strchr(spec, ':');
    if (!colon || strncmp(spec, names[step], colon - spec) != 0 || strlen(names[step]) != (size_t)(colon - spec))
        return false;
    return ++calls[step] == atoi(colon + 1);
}

} // namespace

extern "C" int shm_open(const char *name, int flags, mode_t mode)
{
    if (!real_shm_open) {
        errno = ENOSYS;
        return -1;
    }
    if (fails(0)) {
        errno = EACCES;
        return -1;
    }
    shm_fd = real_shm_open(name, flags, mode);
    return shm_fd;
}

extern "C" int ftruncate(int fd, off_t length)
{
    if (!real_ftruncate)
        return (int)syscall(SYS_ftruncate, fd, length);
    if (fd == shm_fd && fd >= 0 && fails(1)) {
        errno = EFBIG;
        return -1;
    }
    return real_ftruncate(fd, length);
}

extern "C" void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (!real_mmap)
        return (void *)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
    if (fd == shm_fd && fd >= 0 && fails(2)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return real_mmap(addr, length, prot, flags, fd, offset);
}

extern "C" int close(int fd)
{
    if (fd == shm_fd)
        shm_fd = -1;
    if (!real_close)
        return (int)syscall(SYS_close, fd);
    return real_close(fd);
}
