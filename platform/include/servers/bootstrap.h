// The bootstrap name server: service names registered by a process and
// looked up by the other processes of the same user. A name lives as long as
// its process and receive right do; nothing stale outlives a crash.
#pragma once
#include <mach/mach.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef char name_t[128];

#define BOOTSTRAP_SUCCESS 0
#define BOOTSTRAP_NOT_PRIVILEGED 1100
#define BOOTSTRAP_NAME_IN_USE 1101
#define BOOTSTRAP_UNKNOWN_SERVICE 1102
#define BOOTSTRAP_SERVICE_ACTIVE 1103
#define BOOTSTRAP_BAD_COUNT 1104
#define BOOTSTRAP_NO_MEMORY 1105

extern mach_port_t bootstrap_port;

// Registers the receive right `port` under `name`; MACH_PORT_NULL removes the
// name again.
kern_return_t bootstrap_register(mach_port_t bp, const char* name, mach_port_t port);
// A send right to the port registered under `name`.
kern_return_t bootstrap_look_up(mach_port_t bp, const char* name, mach_port_t* port);

#ifdef __cplusplus
}
#endif
