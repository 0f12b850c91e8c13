// Per-thread quality of service, as on macOS. Setting a class never needs
// privileges: the class and relative priority are recorded for the thread,
// read back by qos_class_self() and pthread_get_qos_class_np(), and inherited
// by nothing else (dispatch workers set their queue's class themselves).
#pragma once
#include <pthread.h>
#include <sys/qos.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records the calling thread's class. 0, or EINVAL for a value that is not a
// class or a relative priority outside QOS_MIN_RELATIVE_PRIORITY..0.
int pthread_set_qos_class_self_np(qos_class_t qos_class, int relative_priority);

// Reads the class of a thread this process runs (either output may be NULL).
// 0, or ESRCH when the thread is not known to the platform layer: threads are
// known once they have touched their QoS, name or thread id.
int pthread_get_qos_class_np(pthread_t thread, qos_class_t* qos_class, int* relative_priority);

#ifdef __cplusplus
}
#endif
