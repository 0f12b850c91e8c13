// Apple-event target descriptors and the automation permission check over
// the user's simulated decisions. A target that is not running answers
// procNotFound, as the system does.
#include <AppKit/NSWorkspace.hpp>
#include <ApplicationServices/ApplicationServices.h>
#include <sim/automation.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

namespace {

namespace sa = qrb::sim::automation;

struct Decisions {
  std::mutex mutex;
  std::map<std::string, sa::Consent> consent;
  std::map<std::string, bool> answer;
  std::map<std::string, int32_t> forced;
  unsigned prompts = 0;
};

Decisions& TheDecisions() {
  static auto* d = new Decisions;
  return *d;
}

struct Payload {
  std::string bytes;
};

bool Running(const std::string& bundleId) {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  bool running = false;
  for (NS::RunningApplication* app : NS::Workspace::sharedWorkspace()->runningApplications())
    if (app->bundleIdentifier() == bundleId && !app->isTerminated()) running = true;
  pool->drain();
  return running;
}

}  // namespace

extern "C" {

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, size_t dataSize, AEDesc* result) {
  if (!result) return OSErr(paramErr);
  result->descriptorType = typeNull;
  result->dataHandle = nullptr;
  if (dataSize && !dataPtr) return OSErr(paramErr);
  auto* payload = new Payload{std::string(static_cast<const char*>(dataPtr), dataSize)};
  result->descriptorType = typeCode;
  result->dataHandle = reinterpret_cast<AEDataStorage>(payload);
  return noErr;
}

OSErr AEDisposeDesc(AEDesc* desc) {
  if (!desc) return noErr;
  delete reinterpret_cast<Payload*>(desc->dataHandle);
  desc->dataHandle = nullptr;
  desc->descriptorType = typeNull;
  return noErr;
}

OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass, AEEventID,
                                               bool askUserIfNeeded) {
  if (!target || target->descriptorType != typeApplicationBundleID || !target->dataHandle) return paramErr;
  const std::string bundleId = reinterpret_cast<Payload*>(target->dataHandle)->bytes;
  Decisions& d = TheDecisions();
  {
    std::lock_guard lock(d.mutex);
    if (auto f = d.forced.find(bundleId); f != d.forced.end()) return f->second;
  }
  if (!Running(bundleId)) return procNotFound;
  std::lock_guard lock(d.mutex);
  sa::Consent& consent = d.consent[bundleId];
  if (consent == sa::Consent::kNotAsked && askUserIfNeeded) {
    d.prompts++;
    auto a = d.answer.find(bundleId);
    consent = a != d.answer.end() && a->second ? sa::Consent::kGranted : sa::Consent::kDenied;
  }
  switch (consent) {
    case sa::Consent::kGranted: return noErr;
    case sa::Consent::kDenied: return errAEEventNotPermitted;
    default: return errAEEventWouldRequireUserConsent;
  }
}

}  // extern "C"

namespace qrb::sim::automation {

void ResetCode();  // security/code_signing.cc

void Reset() {
  {
    Decisions& d = TheDecisions();
    std::lock_guard lock(d.mutex);
    d.consent.clear();
    d.answer.clear();
    d.forced.clear();
    d.prompts = 0;
  }
  ResetCode();
}

void SetConsent(const std::string& bundleId, Consent consent) {
  std::lock_guard lock(TheDecisions().mutex);
  TheDecisions().consent[bundleId] = consent;
}

void SetAnswerWhenAsked(const std::string& bundleId, bool allow) {
  std::lock_guard lock(TheDecisions().mutex);
  TheDecisions().answer[bundleId] = allow;
}

void ForceStatus(const std::string& bundleId, std::optional<int32_t> status) {
  std::lock_guard lock(TheDecisions().mutex);
  if (status)
    TheDecisions().forced[bundleId] = *status;
  else
    TheDecisions().forced.erase(bundleId);
}

unsigned Prompts() {
  std::lock_guard lock(TheDecisions().mutex);
  return TheDecisions().prompts;
}

}  // namespace qrb::sim::automation
