// Local files, file descriptors ("fd://", "fdclose://") and standard input
// and output ("-"). Regular files are read with blocking reads; pipes,
// sockets and devices wait in poll together with the cancel token, so that
// cancelling interrupts them. A file that grows while it is read (another
// process appending to it) is followed with short waits.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "common/common.h"
#include "common/msg.h"
#include "misc/path_utils.h"
#include "misc/thread_tools.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

struct file_state {
    int fd;
    bool close_fd;
    bool use_poll;
    bool regular_file;
    bool appending;
    int64_t orig_size;
    struct qv_cancel *cancel;
};

// How often, and how long, a read at the end of a growing file waits.
#define APPEND_RETRIES 10
#define APPEND_WAIT_SECONDS 0.2

static int64_t get_size(struct stream *s)
{
    struct file_state *p = (struct file_state *)s->priv;
    struct stat st;
    if (fstat(p->fd, &st) == 0) {
        if (st.st_size <= 0 && !s->seekable)
            st.st_size = -1;
        if (st.st_size >= 0)
            return st.st_size;
    }
    return -1;
}

// Waits for the descriptor to become readable; false when the cancel token
// ended the wait.
static bool wait_readable(struct file_state *p)
{
    struct pollfd fds[2] = {
        {.fd = p->fd, .events = POLLIN, .revents = 0},
        {.fd = qv_cancel_get_fd(p->cancel), .events = POLLIN, .revents = 0},
    };
    int num = fds[1].fd >= 0 ? 2 : 1;
    while (poll(fds, num, -1) < 0 && errno == EINTR) {
    }
    return !(num > 1 && (fds[1].revents & POLLIN));
}

static int fill_buffer(struct stream *s, void *buffer, int max_len)
{
    struct file_state *p = (struct file_state *)s->priv;
    if (p->use_poll && !wait_readable(p))
        return -1;

    for (int retry = 0; retry < APPEND_RETRIES; retry++) {
        ssize_t r = read(p->fd, buffer, max_len);
        if (r > 0)
            return (int)r;

        // Maybe the file is still being written to.
        int64_t size = get_size(s);
        if (p->regular_file && size > p->orig_size && !p->appending) {
            QV_WARN(s->log, "File is apparently being appended to, will keep retrying with timeouts.\n");
            p->appending = true;
        }
        if (!p->appending || p->use_poll)
            break;
        if (qv_cancel_wait(p->cancel, APPEND_WAIT_SECONDS))
            break;
    }
    return 0;
}

static int write_buffer(struct stream *s, void *buffer, int len)
{
    struct file_state *p = (struct file_state *)s->priv;
    return (int)write(p->fd, buffer, len);
}

static int seek(struct stream *s, int64_t newpos)
{
    struct file_state *p = (struct file_state *)s->priv;
    return lseek(p->fd, newpos, SEEK_SET) != (off_t)-1;
}

static void s_close(struct stream *s)
{
    struct file_state *p = (struct file_state *)s->priv;
    if (p->close_fd)
        close(p->fd);
}

// Filesystems whose reads go over the network (statfs f_type values).
static bool is_network_filesystem(int fd)
{
    static const uint32_t network_fs_types[] = {
        0x6969,     // NFS
        0x517B,     // SMB
        0xFE534D42, // SMB2
        0xFF534D42, // CIFS
        0x65735546, // FUSE (sshfs, cloud drives, webdav mounts)
        0x73757245, // CODA
        0x564c,     // NCP
        0x6B414653, // AFS
        0x47504653, // GPFS
        0x0BD00BD0, // Lustre
        0x19830326, // FhGFS
        0x013111A8, // IBRIX
        0x5346414F, // OpenAFS
        0x00C36400, // Ceph
        0x7461636f, // OCFS2
    };
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    for (uint32_t type : network_fs_types) {
        if ((uint32_t)fs.f_type == type)
            return true;
    }
    return false;
}

// Parses the number of an "fd://" URL; -1 when it is not a plain
// non-negative number.
static int parse_fd_number(const char *text)
{
    char *end = nullptr;
    errno = 0;
    long fd = strtol(text, &end, 0);
    if (end == text || *end || errno || fd < 0 || fd > INT_MAX)
        return -1;
    return (int)fd;
}

// Opens the descriptor of the request: the number of an "fd://" URL,
// standard input or output for "-", or the file. STREAM_OPEN_OK or the
// failure.
static int open_descriptor(struct stream *s, struct file_state *p, const char *filename, int flags)
{
    bool write = s->mode == 1;
    bool local_only = flags & STREAM_FLAG_LOCAL_FS_ONLY;
    bstr url = bstr0(s->url);
    if (!local_only && (bstr_startswith0(url, "fd://") || bstr_startswith0(url, "fdclose://"))) {
        s->is_local_fs = false;
        const char *begin = strstr(s->url, "://") + 3;
        p->fd = parse_fd_number(begin);
        if (p->fd < 0) {
            QV_ERR(s->log, "Invalid FD number: %s\n", s->url);
            return STREAM_OPEN_ERROR;
        }
        if (fcntl(p->fd, F_GETFD) == -1) {
            QV_ERR(s->log, "Invalid FD: %d\n", p->fd);
            return STREAM_OPEN_ERROR;
        }
        p->close_fd = bstr_startswith0(url, "fdclose://");
        return STREAM_OPEN_OK;
    }
    if (!local_only && strcmp(filename, "-") == 0) {
        s->is_local_fs = false;
        QV_INFO(s->log, write ? "Writing to stdout...\n" : "Reading from stdin...\n");
        p->fd = write ? 1 : 0;
        return STREAM_OPEN_OK;
    }
    if (!local_only && bstr_startswith0(url, "appending://"))
        p->appending = true;
    int oflags = write ? O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC : O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    p->fd = open(filename, oflags, 0666);
    if (p->fd < 0) {
        char err[80];
        QV_ERR(s->log, "Cannot open file '%s': %s\n", filename, qv_strerror_buf(err, sizeof(err), errno));
        return STREAM_OPEN_ERROR;
    }
    p->close_fd = true;
    return STREAM_OPEN_OK;
}

// Directory, regular file or something to poll; streaming sources get no
// system read-ahead.
static void classify_descriptor(struct stream *s, struct file_state *p, const char *filename)
{
    struct stat st;
    bool socket_or_fifo = false;
    if (fstat(p->fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            s->is_directory = true;
        } else if (S_ISREG(st.st_mode)) {
            p->regular_file = true;
            int val = fcntl(p->fd, F_GETFL);
            if (val != -1)
                fcntl(p->fd, F_SETFL, val & ~O_NONBLOCK);
        } else {
            p->use_poll = true;
            socket_or_fifo = S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode);
        }
    }
    if (socket_or_fifo || (p->regular_file && is_network_filesystem(p->fd))) {
        s->streaming = true;
        int r = socket_or_fifo ? 0 : posix_fadvise(p->fd, 0, 0, POSIX_FADV_RANDOM);
        if (r) {
            char err[80];
            QV_VERBOSE(s->log, "Cannot disable read ahead on file '%s': %s\n", filename,
                       qv_strerror_buf(err, sizeof(err), r));
        }
    }
}

static int open_f(struct stream *s, const struct stream_open_request *args)
{
    struct file_state *p = ta_xnew(s, struct file_state);
    p->fd = -1;
    s->priv = p;
    s->is_local_fs = true;

    bool local_only = args->flags & STREAM_FLAG_LOCAL_FS_ONLY;
    char *filename = s->path;
    if (!local_only && bstr_case_startswith(bstr0(s->url), bstr0("file://"))) {
        // The rest after "file://", percent-decoded.
        filename = ta_xstrdup(s, s->url + 7);
        qv_url_unescape_inplace(filename);
        s->path = filename;
    }

    int r = open_descriptor(s, p, filename, args->flags);
    if (r != STREAM_OPEN_OK)
        return r;
    classify_descriptor(s, p, filename);

    off_t len = lseek(p->fd, 0, SEEK_END);
    lseek(p->fd, 0, SEEK_SET);
    if (len != (off_t)-1) {
        s->seek = seek;
        s->seekable = true;
    }
    s->fast_skip = true;
    s->fill_buffer = fill_buffer;
    s->write_buffer = write_buffer;
    s->get_size = get_size;
    s->close = s_close;

    p->orig_size = get_size(s);
    p->cancel = qv_cancel_new(p);
    if (s->cancel)
        qv_cancel_set_parent(p->cancel, s->cancel);
    return STREAM_OPEN_OK;
}

static const char *const file_protocols[] = {"file", "", "appending", nullptr};
static const char *const fd_protocols[] = {"fd", "fdclose", nullptr};

const struct stream_info stream_info_file = {
    .name = "file",
    .open2 = open_f,
    .protocols = file_protocols,
    .can_write = true,
    .local_fs = true,
    .origin = STREAM_ORIGIN_FS,
};

const struct stream_info stream_info_fd = {
    .name = "fd",
    .open2 = open_f,
    .protocols = fd_protocols,
    .can_write = true,
    .origin = STREAM_ORIGIN_UNSAFE,
};
