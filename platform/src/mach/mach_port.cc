// Port rights of the own task.
#include <mach/mach_port.h>

#include <sim/mach.h>

#include "port_table.h"

using qrb::mach::PortEntry;
using qrb::mach::PortTable;

namespace {
constexpr mach_port_t kTaskSelf = 0x203;
}

mach_port_t mach_task_self(void) { return kTaskSelf; }

kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t* name) {
  if (task != kTaskSelf) return KERN_INVALID_TASK;
  if (!name) return KERN_INVALID_ARGUMENT;
  if (right != MACH_PORT_RIGHT_RECEIVE) return KERN_INVALID_VALUE;
  auto port = qrb::mach::ReceivePort::Create();
  if (!port) return KERN_RESOURCE_SHORTAGE;
  *name = PortTable::Get().Insert(PortEntry::Receive(std::move(port)));
  return KERN_SUCCESS;
}

kern_return_t mach_port_insert_right(ipc_space_t task, mach_port_name_t name, mach_port_t poly,
                                     mach_msg_type_name_t poly_poly) {
  if (task != kTaskSelf) return KERN_INVALID_TASK;
  if (poly != name || poly_poly != MACH_MSG_TYPE_MAKE_SEND) return KERN_INVALID_VALUE;
  PortEntry entry;
  if (!PortTable::Get().Find(name, &entry)) return KERN_INVALID_NAME;
  if (entry.kind != PortEntry::Kind::kReceive) return KERN_INVALID_RIGHT;
  PortTable::Get().AddSendRight(name);
  return KERN_SUCCESS;
}

kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name) {
  if (task != kTaskSelf) return KERN_INVALID_TASK;
  if (!MACH_PORT_VALID(name)) return KERN_SUCCESS;  // null and dead names hold nothing
  PortEntry entry;
  if (!PortTable::Get().Find(name, &entry)) return KERN_INVALID_NAME;
  return PortTable::Get().DropSendRight(name) ? KERN_SUCCESS : KERN_INVALID_RIGHT;
}

kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name) {
  if (task != kTaskSelf) return KERN_INVALID_TASK;
  if (!MACH_PORT_VALID(name)) return KERN_SUCCESS;
  return PortTable::Get().Erase(name) ? KERN_SUCCESS : KERN_INVALID_NAME;
}

size_t qrb_mach_port_name_count(void) { return PortTable::Get().size(); }
