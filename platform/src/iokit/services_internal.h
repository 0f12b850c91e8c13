// Between the services by class and the services they stand for.
#pragma once
#include <IOKit/IOKitLib.h>

namespace qrb::iokit {

// The ambient-light sensor's service (one reference for the caller), or
// IO_OBJECT_NULL when the computer has none.
io_service_t AmbientLightService();
// Sends a general-interest message of the service to its registrations,
// through each one's notification port.
void SendServiceMessage(io_service_t service, natural_t type, void* argument);

}  // namespace qrb::iokit
