// Worker threads, one pool per quality-of-service class. A pool starts a new
// thread whenever work waits and no worker is idle (up to a cap, so blocks
// that wait on each other still make progress), and lets idle threads end.
#pragma once
#include <sys/qos.h>

#include <functional>

namespace qrb::dispatch {

using Work = std::function<void()>;

// Runs `job` on a worker of the pool for `qos` (UNSPECIFIED means DEFAULT);
// the worker runs with that class.
void SubmitToWorkers(qos_class_t qos, Work job);

}  // namespace qrb::dispatch
