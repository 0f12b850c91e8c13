// The CF reference model: type registry, reference counts, the generic CF
// functions, allocators and CFNull.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "cf_types.h"

namespace qrb::cf {
namespace {

struct TypeRegistry {
  std::mutex mutex;
  std::vector<std::string> names;  // index = id - kFirstRegisteredTypeID
};

TypeRegistry& Registry() {
  static TypeRegistry* registry = new TypeRegistry;  // outlives static destructors
  return *registry;
}

const char* BuiltinTypeName(CFTypeID id) {
  switch (id) {
    case kTypeIDAllocator: return "CFAllocator";
    case kTypeIDNull: return "CFNull";
    case kTypeIDBoolean: return "CFBoolean";
    case kTypeIDNumber: return "CFNumber";
    case kTypeIDString: return "CFString";
    case kTypeIDData: return "CFData";
    case kTypeIDArray: return "CFArray";
    case kTypeIDDictionary: return "CFDictionary";
    case kTypeIDUUID: return "CFUUID";
    default: return nullptr;
  }
}

}  // namespace

CFTypeID RegisterType(const char* name) {
  auto& reg = Registry();
  std::lock_guard lock(reg.mutex);
  reg.names.emplace_back(name ? name : "CFType");
  return kFirstRegisteredTypeID + reg.names.size() - 1;
}

const char* TypeName(CFTypeID type_id) {
  if (const char* builtin = BuiltinTypeName(type_id)) return builtin;
  auto& reg = Registry();
  std::lock_guard lock(reg.mutex);
  if (type_id >= kFirstRegisteredTypeID && type_id - kFirstRegisteredTypeID < reg.names.size())
    return reg.names[type_id - kFirstRegisteredTypeID].c_str();  // names are never removed
  return "CFType";
}

void ReportMisuse(const char* function, const char* what) { std::fprintf(stderr, "%s: %s\n", function, what); }

std::string Object::Describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "<%s %p>", TypeName(type_id_), static_cast<const void*>(this));
  return text;
}

CFIndex Object::retain_count() const noexcept {
  CFIndex n = retain_count_.load(std::memory_order_relaxed);
  return n >= kConstantFloor ? kConstantCount : n;
}

void Object::Retain() noexcept {
  if (is_constant()) return;
  retain_count_.fetch_add(1, std::memory_order_relaxed);
}

void Object::Release() noexcept {
  if (is_constant()) return;
  CFIndex before = retain_count_.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) {
    delete this;
  } else if (before <= 0) {
    std::fprintf(stderr, "CFRelease: over-release of %s %p\n", TypeName(type_id_), static_cast<void*>(this));
    std::abort();
  }
}

bool Object::TryRetain() noexcept {
  if (is_constant()) return true;
  CFIndex n = retain_count_.load(std::memory_order_relaxed);
  while (n > 0) {
    if (retain_count_.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed))
      return true;
  }
  return false;
}

CFHashCode HashBytes(const void* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return static_cast<CFHashCode>(h);
}

}  // namespace qrb::cf

// The C types behind the constants, so that they are initialised before any code runs.
struct __CFAllocator : qrb::cf::Allocator {
  using Allocator::Allocator;
};
struct __CFNull : qrb::cf::Null {};

namespace {
constinit qrb::cf::Immortal<__CFAllocator> system_allocator(true);
constinit qrb::cf::Immortal<__CFAllocator> malloc_allocator(true);
constinit qrb::cf::Immortal<__CFAllocator> malloc_zone_allocator(true);
constinit qrb::cf::Immortal<__CFAllocator> null_allocator(false);
constinit qrb::cf::Immortal<__CFAllocator> use_context_allocator(true);
constinit qrb::cf::Immortal<__CFNull> null_object;
}  // namespace

using qrb::cf::AsRef;
using qrb::cf::FromRef;

extern "C" {

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &system_allocator.value;
const CFAllocatorRef kCFAllocatorMalloc = &malloc_allocator.value;
const CFAllocatorRef kCFAllocatorMallocZone = &malloc_zone_allocator.value;
const CFAllocatorRef kCFAllocatorNull = &null_allocator.value;
const CFAllocatorRef kCFAllocatorUseContext = &use_context_allocator.value;
const CFNullRef kCFNull = &null_object.value;

CFTypeID CFAllocatorGetTypeID(void) { return qrb::cf::kTypeIDAllocator; }
CFAllocatorRef CFAllocatorGetDefault(void) { return kCFAllocatorSystemDefault; }

void* CFAllocatorAllocate(CFAllocatorRef allocator, CFIndex size, CFOptionFlags) {
  if (allocator == kCFAllocatorNull || size <= 0) return nullptr;
  return std::malloc(static_cast<size_t>(size));
}

void CFAllocatorDeallocate(CFAllocatorRef allocator, void* ptr) {
  if (allocator != kCFAllocatorNull) std::free(ptr);
}

CFTypeID CFNullGetTypeID(void) { return qrb::cf::kTypeIDNull; }

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf) FromRef(cf)->Retain();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf) FromRef(cf)->Release();
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? FromRef(cf)->retain_count() : 0; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  if (cf1 == cf2) return true;
  if (!cf1 || !cf2) return false;
  auto* a = FromRef(cf1);
  auto* b = FromRef(cf2);
  return a->type_id() == b->type_id() && a->Equal(*b);
}

CFHashCode CFHash(CFTypeRef cf) { return cf ? FromRef(cf)->Hash() : 0; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? FromRef(cf)->type_id() : qrb::cf::kTypeIDNotAType; }

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) { return qrb::cf::NewString(qrb::cf::TypeName(type_id)); }

CFStringRef CFCopyDescription(CFTypeRef cf) {
  if (!cf) return nullptr;
  return qrb::cf::NewString(FromRef(cf)->Describe());
}

CFAllocatorRef CFGetAllocator(CFTypeRef) { return kCFAllocatorSystemDefault; }

void CFShow(CFTypeRef obj) {
  std::string text = obj ? FromRef(obj)->Describe() : "(null)";
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // extern "C"
