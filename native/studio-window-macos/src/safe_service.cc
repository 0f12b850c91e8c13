#include "safe_service.h"

namespace qrb_clicker_keys {

namespace {

// One reference to a service property (null when absent).
struct Property {
  Property(IOHIDServiceClientRef service, const char* key) {
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    value = IOHIDServiceClientCopyProperty(service, k);
    CFRelease(k);
  }
  ~Property() {
    if (value) CFRelease(value);
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  CFTypeRef value = nullptr;
};

const void* Member(CFDictionaryRef target, const char* key) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(target, k);
  CFRelease(k);
  return v;
}

// Platform equality: an absent value equals nothing.
bool Same(CFTypeRef a, const void* b) { return a && b && CFEqual(a, b); }

uint32_t Unsigned32(CFTypeRef value) {
  int64_t n = 0;
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return 0;
  CFNumberGetValue(CFNumberRef(value), kCFNumberSInt64Type, &n);
  return uint32_t(uint64_t(n));
}

bool BooleanValue(CFTypeRef value) {
  if (!value) return false;
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(CFBooleanRef(value));
  if (CFGetTypeID(value) == CFNumberGetTypeID()) return Unsigned32(value) != 0;
  return false;
}

bool NonEmptyString(const void* value) {
  return value && CFGetTypeID(value) == CFStringGetTypeID() && CFStringGetLength(CFStringRef(value)) > 0;
}

}  // namespace

bool safeService(IOHIDServiceClientRef service, CFDictionaryRef target) {
  if (!service || !target) return false;
  Property vendor(service, "VendorID"), product(service, "ProductID"), location(service, "LocationID");
  if (!vendor.value || !product.value) return false;
  if (Unsigned32(vendor.value) == 1452) return false;
  Property builtIn(service, "Built-In");
  if (BooleanValue(builtIn.value)) return false;
  Property transport(service, "Transport");
  if (!Same(vendor.value, Member(target, "vendorId")) || !Same(product.value, Member(target, "productId")) ||
      !Same(transport.value, Member(target, "transport")))
    return false;
  const void* targetLocation = Member(target, "locationId");
  if (Unsigned32(targetLocation) != 0) return Same(location.value, targetLocation);
  if (const void* uniqueId = Member(target, "uniqueId"); NonEmptyString(uniqueId)) {
    Property own(service, "PhysicalDeviceUniqueID");
    return Same(own.value, uniqueId);
  }
  if (const void* serial = Member(target, "serial"); NonEmptyString(serial)) {
    Property own(service, "SerialNumber");
    return Same(own.value, serial);
  }
  return false;
}

std::optional<uint64_t> serviceRegistryId(IOHIDServiceClientRef service) {
  CFTypeRef id = IOHIDServiceClientGetRegistryID(service);
  if (!id || CFGetTypeID(id) != CFNumberGetTypeID()) return std::nullopt;
  int64_t n = 0;
  CFNumberGetValue(CFNumberRef(id), kCFNumberSInt64Type, &n);
  return uint64_t(n);
}

}  // namespace qrb_clicker_keys
