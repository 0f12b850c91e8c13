// What the platform layer knows about each thread: its kernel id, the full
// name it gave itself and its quality-of-service class. Shared by the thread
// calls and by dispatch, which marks the main thread and sets worker QoS.
#pragma once
#include <sys/qos.h>

#include <cstdint>

namespace qrb::threads {

// The calling thread's kernel id (gettid), cached per thread.
uint64_t CurrentThreadId();

// Makes the calling thread the main thread (the host's JavaScript thread).
void MakeCurrentThreadMain();
bool IsMainThread();

// One of the QOS_CLASS_* values.
bool IsQosClass(qos_class_t qos);

}  // namespace qrb::threads
