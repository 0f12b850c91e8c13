// Client interface of the playback engine: plain functions taking a client
// handle, the tagged value types that properties, options, commands and
// events are exchanged in, the events and the error codes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Major version in the upper 16 bits, minor in the lower.
#define QOV_CLIENT_API_VERSION ((2UL << 16) | 5UL)

unsigned long qov_client_api_version(void);

// One client's connection to a player.
typedef struct qov_handle qov_handle;
// A 32-bit enumeration; -1 marks a node whose value could not be copied.
typedef enum qov_format
#ifdef __cplusplus
    : int32_t
#endif
{
    QOV_FORMAT_NONE = 0,
    QOV_FORMAT_STRING = 1,
    QOV_FORMAT_OSD_STRING = 2,
    QOV_FORMAT_FLAG = 3,
    QOV_FORMAT_INT64 = 4,
    QOV_FORMAT_DOUBLE = 5,
    QOV_FORMAT_NODE = 6,
    QOV_FORMAT_NODE_ARRAY = 7,
    QOV_FORMAT_NODE_MAP = 8,
    QOV_FORMAT_BYTE_ARRAY = 9,
} qov_format;

struct qov_node_list;
struct qov_byte_array;

// A tagged value. Array and map nodes own their list, byte-array nodes their
// byte array, string nodes their text.
typedef struct qov_node {
    union {
        char *string;               // QOV_FORMAT_STRING, QOV_FORMAT_OSD_STRING
        int flag;                   // QOV_FORMAT_FLAG: 0 or 1
        int64_t int64;              // QOV_FORMAT_INT64
        double double_;             // QOV_FORMAT_DOUBLE
        struct qov_node_list *list; // QOV_FORMAT_NODE_ARRAY, QOV_FORMAT_NODE_MAP
        struct qov_byte_array *ba;  // QOV_FORMAT_BYTE_ARRAY
    } u;
    qov_format format;
} qov_node;

// The elements of an array or map node; keys is null for arrays.
typedef struct qov_node_list {
    int num;
    qov_node *values;
    char **keys;
} qov_node_list;

typedef struct qov_byte_array {
    void *data;
    size_t size;
} qov_byte_array;


typedef enum qov_error {
    QOV_ERROR_SUCCESS = 0,
    QOV_ERROR_EVENT_QUEUE_FULL = -1,
    QOV_ERROR_NOMEM = -2,
    QOV_ERROR_UNINITIALIZED = -3,
    QOV_ERROR_INVALID_PARAMETER = -4,
    QOV_ERROR_OPTION_NOT_FOUND = -5,
    QOV_ERROR_OPTION_FORMAT = -6,
    QOV_ERROR_OPTION_ERROR = -7,
    QOV_ERROR_PROPERTY_NOT_FOUND = -8,
    QOV_ERROR_PROPERTY_FORMAT = -9,
    QOV_ERROR_PROPERTY_UNAVAILABLE = -10,
    QOV_ERROR_PROPERTY_ERROR = -11,
    QOV_ERROR_COMMAND = -12,
    QOV_ERROR_LOADING_FAILED = -13,
    QOV_ERROR_AO_INIT_FAILED = -14,
    QOV_ERROR_VO_INIT_FAILED = -15,
    QOV_ERROR_NOTHING_TO_PLAY = -16,
    QOV_ERROR_UNKNOWN_FORMAT = -17,
    QOV_ERROR_UNSUPPORTED = -18,
    QOV_ERROR_NOT_IMPLEMENTED = -19,
    QOV_ERROR_GENERIC = -20,
} qov_error;

// The text of an error code; "success" for positive values.
const char *qov_error_string(int error);

// Frees memory the interface returned (texts); null does nothing.
void qov_free(void *data);
// Frees what a node returned by the interface owns (not the node itself).
void qov_free_node_contents(qov_node *node);

const char *qov_client_name(qov_handle *ctx);
int64_t qov_client_id(qov_handle *ctx);

// A new player with the handle "main", or null.
qov_handle *qov_create(void);
int qov_initialize(qov_handle *ctx);
// Destroys the handle; the player ends when no strong handle is left (then
// the call waits as qov_terminate_destroy does).
void qov_destroy(qov_handle *ctx);
// Quits the player and destroys the handle. It returns only once every
// other handle of the player has been destroyed: each receives
// QOV_EVENT_SHUTDOWN and must then call qov_destroy. A handle whose events
// nobody reads (or that is never destroyed) keeps this call waiting without
// end, so call it from a thread other than those serving the other handles.
void qov_terminate_destroy(qov_handle *ctx);
qov_handle *qov_create_client(qov_handle *ctx, const char *name);
// A handle that does not keep the player alive.
qov_handle *qov_create_weak_client(qov_handle *ctx, const char *name);

int qov_load_config_file(qov_handle *ctx, const char *filename);

int64_t qov_get_time_ns(qov_handle *ctx);
int64_t qov_get_time_us(qov_handle *ctx);

int qov_set_option(qov_handle *ctx, const char *name, qov_format format, void *data);
int qov_set_option_string(qov_handle *ctx, const char *name, const char *data);

// Commands: arrays end with null.
int qov_command(qov_handle *ctx, const char **args);
int qov_command_node(qov_handle *ctx, qov_node *args, qov_node *result);
int qov_command_ret(qov_handle *ctx, const char **args, qov_node *result);
int qov_command_string(qov_handle *ctx, const char *args);
int qov_command_async(qov_handle *ctx, uint64_t reply_userdata, const char **args);
int qov_command_node_async(qov_handle *ctx, uint64_t reply_userdata, qov_node *args);
void qov_abort_async_command(qov_handle *ctx, uint64_t reply_userdata);

int qov_set_property(qov_handle *ctx, const char *name, qov_format format, void *data);
int qov_set_property_string(qov_handle *ctx, const char *name, const char *data);
int qov_del_property(qov_handle *ctx, const char *name);
int qov_set_property_async(qov_handle *ctx, uint64_t reply_userdata, const char *name, qov_format format,
                           void *data);
int qov_get_property(qov_handle *ctx, const char *name, qov_format format, void *data);
// New texts (free with qov_free), or null.
char *qov_get_property_string(qov_handle *ctx, const char *name);
char *qov_get_property_osd_string(qov_handle *ctx, const char *name);
int qov_get_property_async(qov_handle *ctx, uint64_t reply_userdata, const char *name, qov_format format);

int qov_observe_property(qov_handle *ctx, uint64_t reply_userdata, const char *name, qov_format format);
// The number of registrations removed.
int qov_unobserve_property(qov_handle *ctx, uint64_t registered_reply_userdata);

typedef enum qov_event_id {
    QOV_EVENT_NONE = 0,
    QOV_EVENT_SHUTDOWN = 1,
    QOV_EVENT_LOG_MESSAGE = 2,
    QOV_EVENT_GET_PROPERTY_REPLY = 3,
    QOV_EVENT_SET_PROPERTY_REPLY = 4,
    QOV_EVENT_COMMAND_REPLY = 5,
    QOV_EVENT_START_FILE = 6,
    QOV_EVENT_END_FILE = 7,
    QOV_EVENT_FILE_LOADED = 8,
    QOV_EVENT_IDLE = 11,
    QOV_EVENT_TICK = 14,
    QOV_EVENT_CLIENT_MESSAGE = 16,
    QOV_EVENT_VIDEO_RECONFIG = 17,
    QOV_EVENT_AUDIO_RECONFIG = 18,
    QOV_EVENT_SEEK = 20,
    QOV_EVENT_PLAYBACK_RESTART = 21,
    QOV_EVENT_PROPERTY_CHANGE = 22,
    QOV_EVENT_QUEUE_OVERFLOW = 24,
    QOV_EVENT_HOOK = 25,
} qov_event_id;

// The event's name, or null for an invalid id.
const char *qov_event_name(qov_event_id event);

typedef struct qov_event_property {
    const char *name;
    qov_format format;
    void *data;
} qov_event_property;

typedef enum qov_log_level {
    QOV_LOG_LEVEL_NONE = 0,
    QOV_LOG_LEVEL_FATAL = 10,
    QOV_LOG_LEVEL_ERROR = 20,
    QOV_LOG_LEVEL_WARN = 30,
    QOV_LOG_LEVEL_INFO = 40,
    QOV_LOG_LEVEL_V = 50,
    QOV_LOG_LEVEL_DEBUG = 60,
    QOV_LOG_LEVEL_TRACE = 70,
} qov_log_level;

typedef struct qov_event_log_message {
    const char *prefix;
    const char *level;
    const char *text;
    qov_log_level log_level;
} qov_event_log_message;

typedef enum qov_end_file_reason {
    QOV_END_FILE_REASON_EOF = 0,
    QOV_END_FILE_REASON_UNKNOWN = 1,
    QOV_END_FILE_REASON_STOP = 2,
    QOV_END_FILE_REASON_QUIT = 3,
    QOV_END_FILE_REASON_ERROR = 4,
    QOV_END_FILE_REASON_REDIRECT = 5,
} qov_end_file_reason;

typedef struct qov_event_start_file {
    int64_t playlist_entry_id;
} qov_event_start_file;

typedef struct qov_event_end_file {
    qov_end_file_reason reason;
    int error;
    int64_t playlist_entry_id;
    int64_t playlist_insert_id;
    int playlist_insert_num_entries;
} qov_event_end_file;

typedef struct qov_event_client_message {
    int num_args;
    const char **args;
} qov_event_client_message;

typedef struct qov_event_hook {
    const char *name;
    uint64_t id;
} qov_event_hook;

typedef struct qov_event_command {
    qov_node result;
} qov_event_command;

typedef struct qov_event {
    qov_event_id event_id;
    int error;
    uint64_t reply_userdata;
    void *data;
} qov_event;

// Fills dst with a map describing the event; free it with qov_free_node_contents.
int qov_event_to_node(qov_node *dst, qov_event *src);

int qov_request_event(qov_handle *ctx, qov_event_id event, int enable);
int qov_request_log_messages(qov_handle *ctx, const char *min_level);

// The handle's next event, valid until the next call on this handle; event
// QOV_EVENT_NONE on time-out. A negative timeout waits without limit.
qov_event *qov_wait_event(qov_handle *ctx, double timeout);
void qov_wakeup(qov_handle *ctx);
// The callback runs on engine threads with engine locks held: it may only
// signal the client's own thread.
void qov_set_wakeup_callback(qov_handle *ctx, void (*cb)(void *d), void *d);
void qov_wait_async_requests(qov_handle *ctx);

int qov_hook_add(qov_handle *ctx, uint64_t reply_userdata, const char *name, int priority);
int qov_hook_continue(qov_handle *ctx, uint64_t id);

// The read end of a pipe that gets a byte on wakeups, or -1.
int qov_get_wakeup_pipe(qov_handle *ctx);

#ifdef __cplusplus
}
#endif
