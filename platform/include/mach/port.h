// Port names and rights. A name is a small number that means something only
// inside the task (process) that holds it.
#pragma once
#include <stdint.h>

typedef uint32_t mach_port_name_t;
typedef mach_port_name_t mach_port_t;
typedef uint32_t mach_port_right_t;
typedef mach_port_t ipc_space_t;
typedef mach_port_t task_t;

#define MACH_PORT_NULL ((mach_port_t)0)
#define MACH_PORT_DEAD ((mach_port_t)~0u)
#define MACH_PORT_VALID(name) ((name) != MACH_PORT_NULL && (name) != MACH_PORT_DEAD)

#define MACH_PORT_RIGHT_SEND ((mach_port_right_t)0)
#define MACH_PORT_RIGHT_RECEIVE ((mach_port_right_t)1)
#define MACH_PORT_RIGHT_SEND_ONCE ((mach_port_right_t)2)
