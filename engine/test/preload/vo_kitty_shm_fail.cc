// Preloaded into a test program: one step of making a shared-memory object
// fails on its Nth use. QRB_TEST_SHM_FAIL is "open:N", "truncate:N" or
// "mmap:N"; only descriptors that shm_open returned count for the last two.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int shm_fd = -1;
int calls[3];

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
    using real_fn = int (*)(const char *, int, mode_t);
    static real_fn real = (real_fn)dlsym(RTLD_NEXT, "shm_open");
    if (fails(0)) {
        errno = EACCES;
        return -1;
    }
    shm_fd = real(name, flags, mode);
    return shm_fd;
}

extern "C" int ftruncate(int fd, off_t length)
{
    using real_fn = int (*)(int, off_t);
    static real_fn real = (real_fn)dlsym(RTLD_NEXT, "ftruncate");
    if (fd == shm_fd && fd >= 0 && fails(1)) {
        errno = EFBIG;
        return -1;
    }
    return real(fd, length);
}

extern "C" void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    using real_fn = void *(*)(void *, size_t, int, int, int, off_t);
    static real_fn real = (real_fn)dlsym(RTLD_NEXT, "mmap");
    if (fd == shm_fd && fd >= 0 && fails(2)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return real(addr, length, prot, flags, fd, offset);
}

extern "C" int close(int fd)
{
    using real_fn = int (*)(int);
    static real_fn real = (real_fn)dlsym(RTLD_NEXT, "close");
    if (fd == shm_fd)
        shm_fd = -1;
    return real(fd);
}
