// The macOS additions to <pthread.h>: the main-thread test, 64-bit thread ids
// and naming the calling thread.
//
// Naming. macOS names only the calling thread, with
//     pthread_setname_np(const char* name);
// glibc declares a two-argument pthread_setname_np(pthread_t, const char*)
// under the same name. In C++ this header adds the one-argument form as an
// overload, so `pthread_setname_np("qrb-display-clock")` means what it means
// on macOS; C code calls qrb_pthread_setname_self(). Linux keeps at most 15
// bytes of a thread name: the kernel gets the name cut to 15 bytes (on a UTF-8
// character boundary), and the platform layer keeps the whole name, which
// qrb_pthread_getname_np() reads back. glibc's pthread_getname_np() keeps
// working and reads the kernel's (possibly shortened) name.
#pragma once
#include <pthread.h>
#include <pthread/qos.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero on the main thread: the host's JavaScript thread once a plug-in has
// registered it (see <qrb/node_host.h>), before that the process's initial thread.
int pthread_main_np(void);

// The kernel's id of a thread (gettid). `thread` may be 0 for the calling
// thread. 0, or ESRCH for a thread the platform layer does not know (a thread
// becomes known when it first asks for its own id, name or QoS).
int pthread_threadid_np(pthread_t thread, uint64_t* thread_id);

// Names the calling thread (macOS semantics). 0, or EINVAL for NULL.
int qrb_pthread_setname_self(const char* name);

// Copies a thread's full name (as set through qrb_pthread_setname_self), or
// the kernel's name for a thread that was named another way. 0, ERANGE when
// the buffer is too small (the name is cut and terminated), ESRCH otherwise.
int qrb_pthread_getname_np(pthread_t thread, char* name, size_t size);

#ifdef __cplusplus
}

// The macOS form: names the calling thread.
extern "C++" inline int pthread_setname_np(const char* name) { return qrb_pthread_setname_self(name); }
#endif
