// The CoreFoundation classes behind the C interface.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qrb::cf {

// Reports a call the interface does not allow (for example changing an
// immutable collection) on standard error; the call then does nothing.
void ReportMisuse(const char* function, const char* what);

// The object behind `ref` when it is a T that may be changed; reports a
// change to an immutable one and gives nullptr.
template <class T>
T* Mutable(CFTypeRef ref, const char* function) {
  auto* object = Cast<T>(ref);
  if (object && !object->is_mutable()) {
    ReportMisuse(function, "the object is immutable");
    return nullptr;
  }
  return object;
}

// True when `r` lies within [0, count).
inline bool RangeInside(CFRange r, CFIndex count) {
  return r.location >= 0 && r.length >= 0 && r.location <= count && r.length <= count - r.location;
}

// The retain and release of the standard callbacks.
inline const void* RetainCallBack(CFAllocatorRef, const void* value) { return CFRetain(value); }
inline void ReleaseCallBack(CFAllocatorRef, const void* value) { CFRelease(value); }

// A new CFStringRef over `utf8` (which must be valid UTF-8), owned by the caller.
CFStringRef NewString(std::string utf8);

class Allocator : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDAllocator; }
  constexpr Allocator(bool frees) noexcept : Object(kTypeIDAllocator, kConstant), frees_(frees) {}
  bool frees() const { return frees_; }

 private:
  bool frees_;
};

class Null : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDNull; }
  constexpr Null() noexcept : Object(kTypeIDNull, kConstant) {}
  std::string Describe() const override { return "<CFNull>"; }
};

class BooleanObject : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDBoolean; }
  constexpr explicit BooleanObject(bool value) noexcept : Object(kTypeIDBoolean, kConstant), value_(value) {}
  bool value() const { return value_; }
  std::string Describe() const override { return value_ ? "true" : "false"; }

 private:
  bool value_;
};

class Number : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDNumber; }
  Number(CFNumberType stored_type, int64_t value) : Object(kTypeIDNumber), type_(stored_type), int_(value) {}
  Number(CFNumberType stored_type, double value)
      : Object(kTypeIDNumber), type_(stored_type), is_float_(true), float_(value) {}

  CFNumberType type() const { return type_; }
  bool is_float() const { return is_float_; }
  int64_t int_value() const { return int_; }
  double float_value() const { return float_; }
  // Ordering by numeric value across integer and floating-point numbers.
  CFComparisonResult Compare(const Number& other) const;

  bool Equal(const Object& other) const override;
  CFHashCode Hash() const override;
  std::string Describe() const override;

 private:
  CFNumberType type_;
  bool is_float_ = false;
  int64_t int_ = 0;
  double float_ = 0;
};

class Data : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDData; }
  Data(std::vector<uint8_t> bytes, bool is_mutable)
      : Object(kTypeIDData), bytes_(std::move(bytes)), mutable_(is_mutable) {}
  // Over caller-owned bytes that `deallocator` frees.
  Data(const uint8_t* bytes, CFIndex length, CFAllocatorRef deallocator)
      : Object(kTypeIDData), external_(bytes), external_length_(length), deallocator_(deallocator) {}
  ~Data() override;

  const uint8_t* bytes() const { return external_ ? external_ : bytes_.data(); }
  CFIndex length() const { return external_ ? external_length_ : static_cast<CFIndex>(bytes_.size()); }
  bool is_mutable() const { return mutable_; }
  std::vector<uint8_t>& storage() { return bytes_; }

  bool Equal(const Object& other) const override;
  CFHashCode Hash() const override;
  std::string Describe() const override;

 private:
  std::vector<uint8_t> bytes_;
  const uint8_t* external_ = nullptr;
  CFIndex external_length_ = 0;
  CFAllocatorRef deallocator_ = nullptr;
  bool mutable_ = false;
};

class Array : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDArray; }
  Array(const CFArrayCallBacks* callbacks, bool is_mutable);
  ~Array() override;

  const CFArrayCallBacks& callbacks() const { return callbacks_; }
  bool is_mutable() const { return mutable_; }
  const std::vector<const void*>& values() const { return values_; }
  bool ValuesEqual(const void* a, const void* b) const;
  // Retains through the callbacks, then stores at `index` (<= count).
  void Insert(CFIndex index, const void* value);
  void Replace(CFIndex index, const void* value);
  void Remove(CFIndex index);
  void Clear();
  void Swap(CFIndex a, CFIndex b) { std::swap(values_[a], values_[b]); }

  bool Equal(const Object& other) const override;
  CFHashCode Hash() const override { return static_cast<CFHashCode>(values_.size()); }
  std::string Describe() const override;

 private:
  const void* RetainValue(const void* value) const;
  void ReleaseValue(const void* value) const;

  CFArrayCallBacks callbacks_{};
  bool mutable_;
  std::vector<const void*> values_;
};

class Dictionary : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDDictionary; }
  Dictionary(const CFDictionaryKeyCallBacks* key_callbacks, const CFDictionaryValueCallBacks* value_callbacks,
             bool is_mutable, size_t capacity);
  ~Dictionary() override;

  const CFDictionaryKeyCallBacks& key_callbacks() const { return key_callbacks_; }
  const CFDictionaryValueCallBacks& value_callbacks() const { return value_callbacks_; }
  bool is_mutable() const { return mutable_; }
  size_t count() const { return map_.size(); }
  // Looks `key` up; true and *value when present.
  bool Find(const void* key, const void** value) const;
  bool ContainsValue(const void* value) const;
  // Stores the pair; `replace_existing`/`add_new` choose Set, Add or Replace.
  void Store(const void* key, const void* value, bool add_new, bool replace_existing);
  void Remove(const void* key);
  void Clear();
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [k, v] : map_) f(k, v);
  }

  bool Equal(const Object& other) const override;
  CFHashCode Hash() const override { return static_cast<CFHashCode>(map_.size()); }
  std::string Describe() const override;

 private:
  struct KeyHash {
    const CFDictionaryKeyCallBacks* callbacks;
    size_t operator()(const void* key) const;
  };
  struct KeyEqual {
    const CFDictionaryKeyCallBacks* callbacks;
    bool operator()(const void* a, const void* b) const;
  };
  bool ValuesEqual(const void* a, const void* b) const;

  CFDictionaryKeyCallBacks key_callbacks_{};
  CFDictionaryValueCallBacks value_callbacks_{};
  bool mutable_;
  std::unordered_map<const void*, const void*, KeyHash, KeyEqual> map_;
};

class UUID : public Object {
 public:
  static CFTypeID StaticTypeID() { return kTypeIDUUID; }
  explicit UUID(const std::array<uint8_t, 16>& bytes) : Object(kTypeIDUUID), bytes_(bytes) {}
  UUID(const std::array<uint8_t, 16>& bytes, ConstantTag) : Object(kTypeIDUUID, kConstant), bytes_(bytes) {}
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  std::string Text() const;

  bool Equal(const Object& other) const override;
  CFHashCode Hash() const override;
  std::string Describe() const override;

 private:
  std::array<uint8_t, 16> bytes_;
};

// FNV-1a over bytes, the hash of strings and data.
CFHashCode HashBytes(const void* data, size_t size);

}  // namespace qrb::cf
