// The running process's code object and its signing information, with the
// code-directory hash tests set.
#include <CoreFoundation/CFRuntime.h>
#include <Security/Security.h>
#include <sim/automation.h>

#include <mutex>

namespace {

struct Identity {
  std::mutex mutex;
  std::optional<std::vector<uint8_t>> hash;
  bool available = true;
};

Identity& TheIdentity() {
  static auto* i = new Identity;
  return *i;
}

class Code : public qrb::cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = qrb::cf::RegisterType("SecCode");
    return id;
  }
  explicit Code(std::optional<std::vector<uint8_t>> hash) : Object(StaticTypeID()), hash(std::move(hash)) {}
  const std::optional<std::vector<uint8_t>> hash;
};

}  // namespace

const CFStringRef kSecCodeInfoUnique = CFSTR("unique");

int32_t SecCodeCopySelf(SecCSFlags, SecCodeRef* self) {
  if (!self) return -50;
  Identity& id = TheIdentity();
  std::lock_guard lock(id.mutex);
  if (!id.available) return errSecCSUnsigned;
  *self = qrb::cf::AsMutableRef<SecCodeRef>(new Code(id.hash));
  return errSecSuccess;
}

int32_t SecCodeCopyStaticCode(SecCodeRef code, SecCSFlags, SecStaticCodeRef* staticCode) {
  Code* c = qrb::cf::Cast<Code>(code);
  if (!c || !staticCode) return -50;
  *staticCode = qrb::cf::AsMutableRef<SecStaticCodeRef>(new Code(c->hash));
  return errSecSuccess;
}

int32_t SecCodeCopySigningInformation(SecStaticCodeRef code, SecCSFlags flags, CFDictionaryRef* information) {
  Code* c = qrb::cf::Cast<Code>(code);
  if (!c || !information) return -50;
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if ((flags & kSecCSSigningInformation) && c->hash) {
    CFDataRef data = CFDataCreate(nullptr, c->hash->data(), CFIndex(c->hash->size()));
    CFDictionarySetValue(d, kSecCodeInfoUnique, data);
    CFRelease(data);
  }
  *information = d;
  return errSecSuccess;
}

namespace qrb::sim::automation {

void ResetCode() { SetCodeIdentity(std::nullopt, true); }

void SetCodeIdentity(std::optional<std::vector<uint8_t>> hash, bool codeAvailable) {
  Identity& id = TheIdentity();
  std::lock_guard lock(id.mutex);
  id.hash = std::move(hash);
  id.available = codeAvailable;
}

}  // namespace qrb::sim::automation
