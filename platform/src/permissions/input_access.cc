// Input monitoring and accessibility trust of this process, as the user
// answered (sim/input_permissions.h).
#include <ApplicationServices/AXTrust.h>
#include <CoreFoundation/CFRuntime.h>
#include <IOKit/hid/IOHIDLib.h>
#include <sim/input_permissions.h>

#include <mutex>

namespace {

struct Permissions {
  std::mutex mutex;
  IOHIDAccessType listen = kIOHIDAccessTypeGranted;
  std::optional<bool> listenAnswer;
  bool trusted = true;
  std::optional<bool> trustAnswer;
  int listenRequests = 0, prompts = 0;
};

Permissions& ThePermissions() {
  static auto* p = new Permissions;
  return *p;
}

}  // namespace

QRB_CF_CONSTANT_STRING(kAXTrustedCheckOptionPrompt, "AXTrustedCheckOptionPrompt");

extern "C" {

IOHIDAccessType IOHIDCheckAccess(IOHIDRequestType requestType) {
  if (requestType != kIOHIDRequestTypeListenEvent) return kIOHIDAccessTypeGranted;
  Permissions& p = ThePermissions();
  std::lock_guard lock(p.mutex);
  return p.listen;
}

bool IOHIDRequestAccess(IOHIDRequestType requestType) {
  if (requestType != kIOHIDRequestTypeListenEvent) return true;
  Permissions& p = ThePermissions();
  std::lock_guard lock(p.mutex);
  ++p.listenRequests;
  if (p.listen == kIOHIDAccessTypeUnknown && p.listenAnswer)
    p.listen = *p.listenAnswer ? kIOHIDAccessTypeGranted : kIOHIDAccessTypeDenied;
  return p.listen == kIOHIDAccessTypeGranted;
}

Boolean AXIsProcessTrusted(void) {
  Permissions& p = ThePermissions();
  std::lock_guard lock(p.mutex);
  return p.trusted;
}

Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
  const void* prompt = options ? CFDictionaryGetValue(options, kAXTrustedCheckOptionPrompt) : nullptr;
  const bool ask = prompt && CFGetTypeID(prompt) == CFBooleanGetTypeID() && CFBooleanGetValue(CFBooleanRef(prompt));
  Permissions& p = ThePermissions();
  std::lock_guard lock(p.mutex);
  const bool trusted = p.trusted;
  if (ask && !trusted) {
    ++p.prompts;
    // The user's answer takes effect in the settings, after this call.
    if (p.trustAnswer) p.trusted = *p.trustAnswer;
  }
  return trusted;
}

}  // extern "C"

namespace qrb::sim::input_permissions {

void Reset() {
  Permissions& p = ThePermissions();
  std::lock_guard lock(p.mutex);
  p.listen = kIOHIDAccessTypeGranted;
  p.listenAnswer.reset();
  p.trusted = true;
  p.trustAnswer.reset();
  p.listenRequests = p.prompts = 0;
}

void SetInputMonitoring(unsigned access) {
  std::lock_guard lock(ThePermissions().mutex);
  ThePermissions().listen = access <= kIOHIDAccessTypeUnknown ? access : kIOHIDAccessTypeUnknown;
}

void SetInputMonitoringAnswer(std::optional<bool> grant) {
  std::lock_guard lock(ThePermissions().mutex);
  ThePermissions().listenAnswer = grant;
}

void SetAccessibilityTrusted(bool trusted) {
  std::lock_guard lock(ThePermissions().mutex);
  ThePermissions().trusted = trusted;
}

void SetAccessibilityAnswer(std::optional<bool> trust) {
  std::lock_guard lock(ThePermissions().mutex);
  ThePermissions().trustAnswer = trust;
}

int InputMonitoringRequests() {
  std::lock_guard lock(ThePermissions().mutex);
  return ThePermissions().listenRequests;
}

int AccessibilityPrompts() {
  std::lock_guard lock(ThePermissions().mutex);
  return ThePermissions().prompts;
}

}  // namespace qrb::sim::input_permissions
