// The CF object model for the platform layer's own C++ code: a reference
// counted base class with a type id, a registry for the type ids of classes
// defined by other areas (IOSurface, CVPixelBuffer, ...), checked casts from a
// CFTypeRef, and an owning holder for references.
//
// An area defines its class as
//   class Surface : public qrb::cf::Object {
//    public:
//     static CFTypeID StaticTypeID() { static const CFTypeID id = qrb::cf::RegisterType("IOSurface"); return id; }
//     Surface() : Object(StaticTypeID()) {}
//     bool Equal(const Object& other) const override;   // optional
//   };
// creates it with `new Surface` (one reference) and hands out AsRef<IOSurfaceRef>(obj).
#pragma once
#ifndef __cplusplus
#error "CFRuntime.h is for C++ code inside the platform layer"
#endif
#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace qrb::cf {

// Type ids of the classes CoreFoundation itself defines.
enum : CFTypeID {
  kTypeIDNotAType = 0,
  kTypeIDAllocator = 1,
  kTypeIDNull,
  kTypeIDBoolean,
  kTypeIDNumber,
  kTypeIDString,
  kTypeIDData,
  kTypeIDArray,
  kTypeIDDictionary,
  kTypeIDUUID,
  kFirstRegisteredTypeID = 64,
};

// A new type id for a class named `name`; thread safe.
CFTypeID RegisterType(const char* name);
// The registered name, or "CFType" for an unknown id.
const char* TypeName(CFTypeID type_id);

struct ConstantTag {};
inline constexpr ConstantTag kConstant{};

class Object {
 public:
  // A new object holds one reference, owned by its creator.
  explicit Object(CFTypeID type_id) noexcept : type_id_(type_id), retain_count_(1) {}
  // A process-lifetime object (constant-initialised where possible): retain
  // and release leave it alone.
  constexpr Object(CFTypeID type_id, ConstantTag) noexcept : type_id_(type_id), retain_count_(kConstantCount) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Called by CFEqual only for two distinct objects of the same type id.
  virtual bool Equal(const Object& other) const { return this == &other; }
  virtual CFHashCode Hash() const { return static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(this) >> 4); }
  // The text of CFCopyDescription.
  virtual std::string Describe() const;

  CFTypeID type_id() const noexcept { return type_id_; }
  bool is_constant() const noexcept { return retain_count_.load(std::memory_order_relaxed) >= kConstantFloor; }
  CFIndex retain_count() const noexcept;

  void Retain() noexcept;
  // Deletes the object when the last reference goes; an over-release aborts.
  void Release() noexcept;
  // Takes a reference only while the object still has one: for registries
  // that look objects up while another thread may be dropping the last one.
  bool TryRetain() noexcept;

 private:
  static constexpr CFIndex kConstantCount = CFIndex(1) << 60;
  static constexpr CFIndex kConstantFloor = CFIndex(1) << 59;
  const CFTypeID type_id_;
  std::atomic<CFIndex> retain_count_;
};

inline Object* FromRef(CFTypeRef ref) { return static_cast<Object*>(const_cast<void*>(ref)); }

template <class R>
R AsRef(const Object* object) {
  return static_cast<R>(static_cast<const void*>(object));
}
template <class R>
R AsMutableRef(Object* object) {
  return static_cast<R>(static_cast<void*>(object));
}

// The object behind `ref` when it is a T (by type id), else nullptr.
template <class T>
T* Cast(CFTypeRef ref) {
  Object* object = FromRef(ref);
  return object && object->type_id() == T::StaticTypeID() ? static_cast<T*>(object) : nullptr;
}

// A class with its own type id, registered under `Name` on first use; for an
// area that defines several:
//   constexpr char kDeviceName[] = "IOHIDDevice";
//   struct __IOHIDDevice : qrb::cf::TypedObject<kDeviceName> { ... };
template <const char* Name>
struct TypedObject : Object {
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = RegisterType(Name);
    return id;
  }
  TypedObject() : Object(StaticTypeID()) {}
};

// Owns one reference to a CF object and releases it when it goes.
template <class R>
class Ref {
 public:
  Ref() = default;
  // Adopts a reference the caller owns (from a Create or Copy function).
  explicit Ref(R ref) noexcept : ref_(ref) {}
  static Ref Retain(R ref) {
    if (ref) CFRetain(ref);
    return Ref(ref);
  }
  Ref(Ref&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ref_, nullptr));
    return *this;
  }
  Ref(const Ref& other) : ref_(other.ref_) {
    if (ref_) CFRetain(ref_);
  }
  Ref& operator=(const Ref& other) {
    if (this != &other) *this = Retain(other.ref_);
    return *this;
  }
  ~Ref() { reset(); }

  R get() const noexcept { return ref_; }
  explicit operator bool() const noexcept { return ref_ != nullptr; }
  // Gives up ownership without releasing.
  R release() noexcept { return std::exchange(ref_, nullptr); }
  void reset(R ref = nullptr) noexcept {
    R old = std::exchange(ref_, ref);
    if (old) CFRelease(old);
  }

 private:
  R ref_ = nullptr;
};

// An immutable string held as valid UTF-8 (also the class behind CFSTR and
// every exported CFStringRef constant).
class String : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDString; }
  // A constant over a literal that must outlive the process.
  constexpr String(ConstantTag, const char* literal) noexcept
      : Object(kTypeIDString, kConstant), data_(literal), size_(Length(literal)), utf16_length_(Utf16Length(literal)) {}
  // Takes valid UTF-8.
  explicit String(std::string utf8);

  std::string_view utf8() const noexcept { return {data_, size_}; }
  const char* c_str() const noexcept { return data_; }
  CFIndex utf16_length() const noexcept { return utf16_length_; }

  bool Equal(const Object& other) const override;
  CFHashCode Hash() const override;
  std::string Describe() const override { return std::string(utf8()); }

 private:
  static constexpr size_t Length(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
  }
  // UTF-16 units of valid UTF-8: one per lead byte, two for a 4-byte sequence.
  static constexpr CFIndex Utf16Length(const char* s) {
    CFIndex n = 0;
    for (; *s; ++s) {
      unsigned char c = static_cast<unsigned char>(*s);
      if ((c & 0xC0) != 0x80) n += (c >= 0xF0) ? 2 : 1;
    }
    return n;
  }

  std::string owned_;
  const char* data_;
  size_t size_;
  CFIndex utf16_length_;
};

}  // namespace qrb::cf

// The C type behind CFStringRef, so a constant's address is a CFStringRef
// without a cast and the constant is initialised before any code runs.
struct __CFString : ::qrb::cf::String {
  using String::String;
};

namespace qrb::cf {

// Storage of a process-lifetime constant object: initialised before any code
// runs and never destroyed, so a thread still running while the process exits
// can retain, release and read it after the static destructors ran.
template <class T>
union Immortal {
  template <class... Args>
  constexpr explicit Immortal(Args&&... args) : value(std::forward<Args>(args)...) {}
  ~Immortal() {}
  T value;
};

}  // namespace qrb::cf

// Defines an exported CFStringRef constant declared in a public header, e.g.
//   QRB_CF_CONSTANT_STRING(kIOSurfaceWidth, "IOSurfaceWidth")
#define QRB_CF_CONSTANT_STRING(name, text)                                                           \
  static constinit ::qrb::cf::Immortal<__CFString> name##_storage{::qrb::cf::kConstant, text}; \
  extern "C" __attribute__((visibility("default"))) const CFStringRef name = &name##_storage.value
