#include "video/out/vo_kitty_shm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

extern "C" {
#include <libavutil/base64.h>
}

#include "common/msg.h"

namespace {

// A fresh name from the kernel's random source; false when there is none.
bool make_name(kitty_shm *s)
{
    uint8_t bytes[16];
    ssize_t got = getrandom(bytes, sizeof(bytes), 0);
    if (got != (ssize_t)sizeof(bytes))
        return false;
    int len = snprintf(s->name, sizeof(s->name), "/qov-kitty-");
    for (uint8_t b : bytes)
        len += snprintf(s->name + len, sizeof(s->name) - len, "%02x", b);
    av_base64_encode(s->name_b64, sizeof(s->name_b64), (const uint8_t *)s->name + 1, len - 1);
    return true;
}

void close_fd(kitty_shm *s)
{
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
}

void unlink_mine(kitty_shm *s)
{
    if (s->mine)
        shm_unlink(s->name);
    s->mine = false;
}

} // namespace

void kitty_shm_init(kitty_shm *s)
{
    *s = kitty_shm{};
}

uint8_t *kitty_shm_create(kitty_shm *s, qv_log *log, size_t size)
{
    s->fd = make_name(s) ? shm_open(s->name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (s->fd < 0) {
        QV_ERR(log, "Failed to create shared memory object\n");
        return nullptr;
    }
    s->mine = true;
    if (ftruncate(s->fd, (off_t)size) == -1) {
        QV_ERR(log, "Failed to truncate shared memory object\n");
        kitty_shm_discard(s, nullptr, 0);
        return nullptr;
    }
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd, 0);
    if (map == MAP_FAILED) {
        QV_ERR(log, "Failed to mmap shared memory object\n");
        kitty_shm_discard(s, nullptr, 0);
        return nullptr;
    }
    return (uint8_t *)map;
}

void kitty_shm_hand_over(kitty_shm *s, uint8_t *map, size_t size)
{
    if (map)
        munmap(map, size);
    close_fd(s);
    if (!s->mine)
        return;
    // The terminal has the new frame; the one before it is superseded.
    kitty_shm_forget_last(s);
    snprintf(s->sent, sizeof(s->sent), "%s", s->name);
    s->mine = false;
}

void kitty_shm_discard(kitty_shm *s, uint8_t *map, size_t size)
{
    if (map)
        munmap(map, size);
    close_fd(s);
    unlink_mine(s);
}

void kitty_shm_forget_last(kitty_shm *s)
{
    if (s->sent[0])
        shm_unlink(s->sent); // ENOENT when the terminal read it already
    s->sent[0] = '\0';
}
