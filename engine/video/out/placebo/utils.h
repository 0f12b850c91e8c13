// The bridge from libplacebo's log messages into the engine's logging.
#pragma once
#include <libplacebo/log.h>

#include "common/msg.h"

// The libplacebo level that shows what an engine level shows.
enum pl_log_level msg_lev_to_pl_log(int msg_lev);
// The engine level of a libplacebo message level.
int pl_log_to_msg_lev(enum pl_log_level level);

// A libplacebo log writing to a child log "libplacebo" of `log` (allocated
// under `parent`), at `log`'s effective level; destroy with pl_log_destroy.
pl_log qvpl_log_create(void *parent, struct qv_log *log);
// While probing, libplacebo's fatal, error and warning messages are only
// verbose; the other parameters of the log are kept.
void qvpl_log_set_probing(pl_log log, bool probing);
