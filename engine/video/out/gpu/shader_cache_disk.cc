#include "video/out/gpu/shader_cache_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "ta/ta.h"

namespace {

constexpr char kHeader[] = "qov shader cache v1\n";
constexpr size_t kHeaderLen = 20;
constexpr size_t kMaxFile = 1000000000;

// Like mkdir -p, each made directory readable by the user only.
void make_private_dirs(const char *dir)
{
    char *path = ta_xstrdup(nullptr, dir);
    for (char *p = path + 1;; p++) {
        bool end = *p == '\0';
        if (*p == '/' || end) {
            *p = '\0';
            if (mkdir(path, 0700) != 0 && errno != EEXIST)
                break;
            if (end)
                break;
            *p = '/';
        }
    }
    ta_free(path);
}

bool trusted(const struct stat *st)
{
    return S_ISREG(st->st_mode) && st->st_uid == geteuid() && !(st->st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

struct bstr sc_disk_load(void *ta_parent, const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return bstr{};
    struct stat st;
    bstr res = {};
    if (fstat(fd, &st) == 0 && trusted(&st) && static_cast<size_t>(st.st_size) > kHeaderLen &&
        static_cast<size_t>(st.st_size) <= kMaxFile) {
        auto *data = static_cast<unsigned char *>(ta_xzalloc_size(ta_parent, st.st_size));
        size_t got = 0;
        while (got < static_cast<size_t>(st.st_size)) {
            ssize_t r = read(fd, data + got, st.st_size - got);
            if (r <= 0)
                break;
            got += r;
        }
        if (got == static_cast<size_t>(st.st_size) && memcmp(data, kHeader, kHeaderLen) == 0)
            res = bstr{data + kHeaderLen, got - kHeaderLen};
    }
    close(fd);
    return res;
}

void sc_disk_store(const char *dir, const char *path, struct bstr program)
{
    make_private_dirs(dir);
    // A new file of our own, never one found in place.
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    bool ok = write(fd, kHeader, kHeaderLen) == static_cast<ssize_t>(kHeaderLen) &&
              write(fd, program.start, program.len) == static_cast<ssize_t>(program.len);
    close(fd);
    if (!ok)
        unlink(path);
}

char *sc_disk_name(void *ta_parent, struct bstr key)
{
    struct AVSHA *sha = av_sha_alloc();
    uint8_t digest[32];
    av_sha_init(sha, 256);
    av_sha_update(sha, key.start, key.len);
    av_sha_final(sha, digest);
    av_free(sha);
    char *name = ta_xstrdup(ta_parent, "");
    for (uint8_t b : digest)
        ta_asprintf_append(&name, "%02X", b);
    return name;
}
