// Byte streams: one opened URL read through a power-of-two ring buffer, with
// optional seeking, writing and a size, and the registry of protocol
// handlers that turns a URL into a stream. A stream is used by one thread at
// a time; only its cancel token is shared with other threads.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "misc/bstr.h"

struct qov_global;
struct qv_cancel;
struct qv_log;
struct m_sub_options;

// Open flags.
#define STREAM_FLAG_WRITE 0x01
#define STREAM_FLAG_SILENT 0x02          // the stream logs nowhere; a failed open says nothing
#define STREAM_FLAG_ORIGIN_MASK 0x1c     // the URL's origin value
#define STREAM_FLAG_LOCAL_FS_ONLY 0x20   // local files only, the whole URL is the path
#define STREAM_FLAG_QUIET 0x40           // the stream's log is capped at warnings
#define STREAM_FLAG_PARTIAL_READ 0x80    // stream_read_complete may return the first bytes

// Origin values: where a URL came from, and what a handler may be reached from.
#define STREAM_ORIGIN_DIRECT 4  // given by the user or client
#define STREAM_ORIGIN_FS 8      // referenced from a local file (playlist, edit list)
#define STREAM_ORIGIN_NET 12    // referenced from a network source
#define STREAM_ORIGIN_UNSAFE 16 // opened by a handler that reaches devices, descriptors, callbacks or
                                // unrestricted network protocols

// Results of opening.
#define STREAM_OPEN_OK 1
#define STREAM_OPEN_ERROR 0
#define STREAM_OPEN_UNSUPPORTED (-1)
#define STREAM_OPEN_NO_MATCH (-2)
#define STREAM_OPEN_UNSAFE (-3)

// Handler commands (stream_control).
enum stream_ctrl {
    STREAM_CMD_TIME_SEEK = 0,     // struct stream_time_seek *
    STREAM_CMD_HAS_TIME_SEEK = 1, // no argument
    STREAM_CMD_GET_METADATA = 2,  // struct qv_tags ** (a new list the caller owns)
};

struct stream_time_seek {
    int32_t stream_index;
    int64_t timestamp; // in that stream's time base
    int32_t flags;     // AVSEEK flags
};

// The largest ring size.
#define STREAM_MAX_BUFFER_SIZE (512 * 1024 * 1024)
// URLs of this length or more are refused.
#define STREAM_MAX_URL_LENGTH (256 * 1024 * 1024)

struct stream;
struct stream_open_request;

// One row of the handler registry.
struct stream_info {
    const char *name = nullptr;
    int (*open)(struct stream *st) = nullptr;
    int (*open2)(struct stream *st, const struct stream_open_request *args) = nullptr;
    const char *const *protocols = nullptr;
    char **(*get_protocols)(void) = nullptr; // an allocated list used instead of protocols when it returns one
    bool can_write = false;
    bool local_fs = false;
    int origin = 0; // 0: no restriction
};

// The argument of stream_create_with_args, built on the caller's stack.
struct stream_open_request {
    struct qov_global *global = nullptr;
    struct qv_cancel *cancel = nullptr;
    const char *url = nullptr;
    int flags = 0;
    const struct stream_info *handler = nullptr; // forced handler; null probes the registry
    void *handler_arg = nullptr;
};

struct stream {
    const struct stream_info *info;
    int (*fill_buffer)(struct stream *s, void *buffer, int max_len);
    int (*write_buffer)(struct stream *s, void *buffer, int len);
    int (*seek)(struct stream *s, int64_t pos);
    int64_t (*get_size)(struct stream *s);
    int (*control)(struct stream *s, int cmd, void *arg);
    void (*close)(struct stream *s);

    int64_t pos; // position just past the buffered data
    int eof;     // the last low-level read returned nothing
    int mode;    // 0 read, 1 write
    int origin;
    void *priv;
    char *url;
    char *path;
    char *mime_type;
    char *demuxer_name;
    char *lavf_format;
    bool streaming : 1;
    bool seekable : 1;
    bool fast_skip : 1;
    bool is_network : 1;
    bool is_local_fs : 1;
    bool is_directory : 1;
    bool partial_read : 1;
    struct qv_log *log;
    struct qov_global *global;
    struct qv_cancel *cancel;

    uint64_t total_read_bytes;
    uint64_t total_seeks;

    int buffer_size;     // requested ring size
    uint32_t buf_start;  // oldest valid byte, below the ring size
    uint32_t buf_cur;    // read position
    uint32_t buf_end;    // end of valid data, below twice the ring size
    uint32_t buffer_mask;
    uint8_t *buffer;
};

// Options of the stream layer.
struct stream_opts {
    int64_t buffer_size;
    bool load_unsafe_playlists;
};
extern const struct m_sub_options stream_conf;

extern const struct stream_info stream_info_concat;

// Opening and closing.
int stream_create_with_args(struct stream_open_request *args, struct stream **ret);
struct stream *stream_create(const char *url, int flags, struct qv_cancel *c, struct qov_global *global);
struct stream *open_output_stream(const char *filename, struct qov_global *global);
void free_stream(struct stream *s);

// Reading.
int stream_read_partial(struct stream *s, void *buf, int buf_size);
int stream_read(struct stream *s, void *mem, int total);
int stream_read_char_fallback(struct stream *s);
static inline int stream_read_char(struct stream *s)
{
    return s->buf_cur < s->buf_end ? s->buffer[(s->buf_cur++) & s->buffer_mask] : stream_read_char_fallback(s);
}
int stream_peek(struct stream *s, int forward_size);
int stream_read_peek(struct stream *s, void *buf, int buf_size);
int stream_skip_bom(struct stream *s);
struct bstr stream_read_complete(struct stream *s, void *talloc_ctx, int max_size);
struct bstr stream_read_file(const char *filename, void *talloc_ctx, struct qov_global *global, int max_size);
struct bstr stream_read_file2(const char *filename, void *talloc_ctx, int flags, struct qov_global *global,
                              int max_size);
static inline int64_t stream_tell(struct stream *s)
{
    return s->pos + s->buf_cur - s->buf_end;
}

// Writing.
int stream_write_buffer(struct stream *s, void *buf, int len);

// Positioning and queries.
bool stream_seek(struct stream *s, int64_t pos);
bool stream_seek_skip(struct stream *s, int64_t pos);
void stream_drop_buffers(struct stream *s);
int64_t stream_get_size(struct stream *s);
int stream_control(struct stream *s, int cmd, void *arg);

// Constructors that force a handler.
struct stream *stream_memory_open(struct qov_global *global, void *data, int len);
struct stream *stream_concat_open(struct qov_global *global, struct qv_cancel *c, struct stream **streams,
                                  int num_streams);

// Protocols.
char **stream_get_proto_list(bool safe_only);
void stream_print_proto_list(struct qv_log *log);
bool stream_has_proto(const char *proto);

// URLs.
void qv_url_unescape_inplace(char *url);
char *qv_url_unescape(void *talloc_ctx, char *url);
char *qv_url_escape(void *talloc_ctx, const char *url, const char *ok);
char *qv_file_url_to_filename(void *talloc_ctx, bstr url);
char *qv_file_get_path(void *talloc_ctx, bstr url);
