// Test controls of the notification centre. A test posts the system's own
// notifications (such as the application becoming active) with
// NS::NotificationCenter::defaultCenter()->postNotification.
#pragma once
#include <cstddef>

namespace qrb::sim::notifications {

// Observers registered for exactly that name.
size_t ObserverCount(const char* name);

}  // namespace qrb::sim::notifications
