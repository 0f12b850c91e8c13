// Mach ports and messages, over Unix-domain sockets: a receive right is a
// listening socket, a send right a connection to it, and rights travel with
// messages as descriptors. The audit trailer's process comes from the
// kernel's credentials of each message.
#pragma once
#include <mach/kern_return.h>
#include <mach/mach_port.h>
#include <mach/mach_time.h>
#include <mach/message.h>
#include <mach/port.h>
