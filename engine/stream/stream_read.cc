// Whole-file reads for configuration text and playlists.
#include "stream/stream_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/global.h"
#include "common/msg.h"
#include "ta/ta.h"

struct bstr stream_read_file2(const char *filename, void *talloc_ctx, int, struct qov_global *global,
                              int64_t max_size)
{
    bstr res = {};
    // Non-blocking open: a FIFO or device must not hang the caller before it
    // is refused as "not a file".
    int fd = open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return res;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (global)
            qv_msg(global->log, QV_MSGL_ERR, "Failed to open %s (not a file).\n", filename);
        close(fd);
        return res;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char *buf = nullptr;
    int64_t len = 0;
    for (;;) {
        if (len + 4096 + 1 > (int64_t)ta_get_size(buf))
            buf = (char *)ta_xrealloc_size(talloc_ctx, buf, (len + 4096) * 2 + 1);
        ssize_t got = read(fd, buf + len, ta_get_size(buf) - len - 1);
        if (got < 0 || len + got > max_size) {
            ta_free(buf);
            close(fd);
            return res;
        }
        if (got == 0)
            break;
        len += got;
    }
    close(fd);
    buf[len] = '\0';
    res.start = (unsigned char *)buf;
    res.len = len;
    return res;
}
