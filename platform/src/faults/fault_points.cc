#include <sim/fault_points.h>

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex gMutex;
std::map<std::string, unsigned>& Armed() {
  static auto* armed = new std::map<std::string, unsigned>();  // never destroyed: takes may come at exit
  return *armed;
}

}  // namespace

extern "C" void qrb_sim_fault_point_arm(const char* name, unsigned count) {
  std::lock_guard lock(gMutex);
  if (count == 0) {
    Armed().erase(name);
  } else {
    Armed()[name] = count;
  }
}

extern "C" bool qrb_sim_fault_point_take(const char* name) {
  std::lock_guard lock(gMutex);
  auto it = Armed().find(name);
  if (it == Armed().end()) return false;
  if (--it->second == 0) Armed().erase(it);
  return true;
}
