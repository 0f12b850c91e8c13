#include <AppKit/NSWorkspace.hpp>
#include <ApplicationServices/ApplicationServices.h>
#include <Security/Security.h>

#include "probes.h"

namespace studio_window {
namespace {

std::string Installed(const std::string& bundleId) {
  return NS::Workspace::sharedWorkspace()->URLForApplicationWithBundleIdentifier(bundleId.c_str()) ? "not-running"
                                                                                                    : "unavailable";
}

std::string Word(OSStatus status, const std::string& bundleId) {
  switch (status) {
    case noErr: return "granted";
    case errAEEventWouldRequireUserConsent: return "not-determined";
    case errAEEventNotPermitted: return "denied";
    case procNotFound: return Installed(bundleId);
    default: return "unverified";
  }
}

}  // namespace

std::string AutomationStatus(const std::string& bundleId, bool prompt) {
  AEAddressDesc target;
  OSStatus status = AECreateDesc(typeApplicationBundleID, bundleId.data(), bundleId.size(), &target);
  if (status == noErr) {
    status = AEDeterminePermissionToAutomateTarget(&target, typeWildCard, typeWildCard, prompt);
    AEDisposeDesc(&target);
  }
  return Word(status, bundleId);
}

std::optional<std::string> PermissionIdentity() {
  SecCodeRef code = nullptr;
  if (SecCodeCopySelf(kSecCSDefaultFlags, &code) != errSecSuccess || !code) return std::nullopt;
  SecStaticCodeRef staticCode = nullptr;
  CFDictionaryRef info = nullptr;
  if (SecCodeCopyStaticCode(code, kSecCSDefaultFlags, &staticCode) == errSecSuccess && staticCode) {
    SecCodeCopySigningInformation(staticCode, kSecCSSigningInformation, &info);
    CFRelease(staticCode);
  }
  CFRelease(code);
  if (!info) return std::nullopt;
  std::optional<std::string> hex;
  const void* unique = CFDictionaryGetValue(info, kSecCodeInfoUnique);
  if (unique && CFGetTypeID(unique) == CFDataGetTypeID() && CFDataGetLength(CFDataRef(unique)) > 0) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const UInt8* bytes = CFDataGetBytePtr(CFDataRef(unique));
    hex.emplace();
    for (CFIndex i = 0, n = CFDataGetLength(CFDataRef(unique)); i < n; ++i) {
      hex->push_back(kDigits[bytes[i] >> 4]);
      hex->push_back(kDigits[bytes[i] & 0xf]);
    }
  }
  CFRelease(info);
  return hex;
}

}  // namespace studio_window
