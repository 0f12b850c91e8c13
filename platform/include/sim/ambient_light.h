// Test controls of the ambient-light sensor service "AppleLMUController":
// whether the computer has one, its two readings, refused connections.
#pragma once
#include <stdint.h>

namespace qrb::sim::ambient_light {

// No sensor, readings 0, nothing refused.
void Reset();
void SetPresent(bool present);
// The sensor's two values; a change sends the service's general-interest
// message to the registered clients.
void SetReadings(uint64_t left, uint64_t right);
// The next IOServiceOpen of the sensor, or the next reading, fails.
void FailNextOpen();
void FailNextReading();
// Connections open now.
unsigned OpenConnections();

}  // namespace qrb::sim::ambient_light
