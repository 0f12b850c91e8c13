// The unified system log: loggers by subsystem and category, message types,
// and messages written with a format. Entries go to syslog, or to standard
// error when QRB_UNIFIED_LOG is "stderr"; tests capture them through
// sim/unified_log.h. Debug entries are off until a test switches them on, as
// on a system without a logging profile.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qrb_os_log* os_log_t;
typedef uint8_t os_log_type_t;

enum {
  OS_LOG_TYPE_DEFAULT = 0x00,
  OS_LOG_TYPE_INFO = 0x01,
  OS_LOG_TYPE_DEBUG = 0x02,
  OS_LOG_TYPE_ERROR = 0x10,
  OS_LOG_TYPE_FAULT = 0x11,
};

// A logger; loggers live as long as the process (one per pair of names).
os_log_t os_log_create(const char* subsystem, const char* category);
bool os_log_type_enabled(os_log_t log, os_log_type_t type);
// Writes one entry when the type is enabled. The format is printf's, with
// privacy markers such as "{public}" after the '%' accepted and ignored.
// (No printf format check: the compiler does not know the markers.)
void os_log_with_type(os_log_t log, os_log_type_t type, const char* format, ...);

#ifdef __cplusplus
}
#endif
