// Power assertions held by this process, for tests to list.
#include <IOKit/pwr_mgt/IOPMLib.h>
#include <sim/power.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace {

std::mutex gMutex;
std::vector<qrb::sim::power::Assertion>& Held() {
  static auto* v = new std::vector<qrb::sim::power::Assertion>;
  return *v;
}

std::string Text(CFStringRef s) {
  char buf[512] = {0};
  if (s) CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
  return buf;
}

constexpr IOReturn kBadArgument = int(0xe00002c2);

}  // namespace

IOReturn IOPMAssertionCreateWithName(CFStringRef type, IOPMAssertionLevel level, CFStringRef name,
                                     IOPMAssertionID* assertionID) {
  if (!type || !name || !assertionID) return kBadArgument;
  static uint32_t next = 1;
  std::lock_guard lock(gMutex);
  *assertionID = next++;
  Held().push_back({*assertionID, Text(type), Text(name), level});
  return 0;
}

IOReturn IOPMAssertionRelease(IOPMAssertionID assertionID) {
  std::lock_guard lock(gMutex);
  auto& held = Held();
  auto it = std::find_if(held.begin(), held.end(), [&](const auto& a) { return a.id == assertionID; });
  if (it == held.end()) return kBadArgument;
  held.erase(it);
  return 0;
}

namespace qrb::sim::power {

std::vector<Assertion> Assertions() {
  std::lock_guard lock(gMutex);
  return Held();
}

}  // namespace qrb::sim::power
