// The ambient-light sensor "AppleLMUController": a service with a user
// client whose method 0 answers the sensor's two values.
#include <sim/ambient_light.h>

#include <mutex>
#include <set>
#include <utility>

#include "services_internal.h"

namespace {

constexpr io_service_t kSensorService = 0x4c4d5500u;
constexpr io_connect_t kFirstConnection = 0x4c4d5501u;
constexpr IOReturnCode kNotFound = IOReturnCode(0xe00002f0);
constexpr IOReturnCode kBadArgument = IOReturnCode(0xe00002c2);
constexpr IOReturnCode kNotResponding = IOReturnCode(0xe00002ed);
constexpr natural_t kPropertyChange = 0xe0000130;  // kIOMessageServicePropertyChange

struct Sensor {
  std::mutex mutex;
  bool present = false;
  uint64_t readings[2] = {0, 0};
  bool failOpen = false, failReading = false;
  std::set<io_connect_t> connections;
  io_connect_t next = kFirstConnection;
};

Sensor& TheSensor() {
  static auto* s = new Sensor;
  return *s;
}

}  // namespace

namespace qrb::iokit {

io_service_t AmbientLightService() {
  std::lock_guard lock(TheSensor().mutex);
  return TheSensor().present ? kSensorService : IO_OBJECT_NULL;
}

}  // namespace qrb::iokit

extern "C" {

IOReturnCode IOServiceOpen(io_service_t service, task_port_t, uint32_t type, io_connect_t* connect) {
  Sensor& s = TheSensor();
  std::lock_guard lock(s.mutex);
  if (!connect || type != 0) return kBadArgument;
  if (service != kSensorService || !s.present) return kNotFound;
  if (std::exchange(s.failOpen, false)) return kNotResponding;
  *connect = s.next++;
  s.connections.insert(*connect);
  return 0;
}

IOReturnCode IOServiceClose(io_connect_t connect) {
  Sensor& s = TheSensor();
  std::lock_guard lock(s.mutex);
  return s.connections.erase(connect) ? 0 : kBadArgument;
}

IOReturnCode IOConnectCallScalarMethod(io_connect_t connection, uint32_t selector, const uint64_t*, uint32_t inputCnt,
                                       uint64_t* output, uint32_t* outputCnt) {
  Sensor& s = TheSensor();
  std::lock_guard lock(s.mutex);
  if (!s.connections.count(connection) || selector != 0 || inputCnt != 0 || !outputCnt || *outputCnt < 2 || !output)
    return kBadArgument;
  if (std::exchange(s.failReading, false)) return kNotResponding;
  output[0] = s.readings[0];
  output[1] = s.readings[1];
  *outputCnt = 2;
  return 0;
}

}  // extern "C"

namespace qrb::sim::ambient_light {

void Reset() {
  Sensor& s = TheSensor();
  std::lock_guard lock(s.mutex);
  s.present = false;
  s.readings[0] = s.readings[1] = 0;
  s.failOpen = s.failReading = false;
  s.connections.clear();
}

void SetPresent(bool present) {
  std::lock_guard lock(TheSensor().mutex);
  TheSensor().present = present;
}

void SetReadings(uint64_t left, uint64_t right) {
  {
    Sensor& s = TheSensor();
    std::lock_guard lock(s.mutex);
    if (s.readings[0] == left && s.readings[1] == right) return;
    s.readings[0] = left;
    s.readings[1] = right;
  }
  qrb::iokit::SendServiceMessage(kSensorService, kPropertyChange, nullptr);
}

void FailNextOpen() {
  std::lock_guard lock(TheSensor().mutex);
  TheSensor().failOpen = true;
}

void FailNextReading() {
  std::lock_guard lock(TheSensor().mutex);
  TheSensor().failReading = true;
}

unsigned OpenConnections() {
  std::lock_guard lock(TheSensor().mutex);
  return unsigned(TheSensor().connections.size());
}

}  // namespace qrb::sim::ambient_light
