// Port rights of the own task.
#pragma once
#include <mach/message.h>

#ifdef __cplusplus
extern "C" {
#endif

// The own task (the only task a process can name here).
mach_port_t mach_task_self(void);

// A new receive right (MACH_PORT_RIGHT_RECEIVE only).
kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t* name);
// MACH_MSG_TYPE_MAKE_SEND on the own receive right (poly == name): one more
// send right under the same name.
kern_return_t mach_port_insert_right(ipc_space_t task, mach_port_name_t name, mach_port_t poly,
                                     mach_msg_type_name_t poly_poly);
// Drops one send right.
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);
// Drops every right the name holds; a receive right's senders then fail.
kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name);

#ifdef __cplusplus
}
#endif
