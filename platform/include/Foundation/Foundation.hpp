// Minimal Foundation for the C++ framework classes: reference-counted objects,
// strings, errors and autorelease pools, in the metal-cpp style.
//
// Ownership follows Cocoa's naming rule: alloc/new/copy/create hand the caller
// one reference to release; every other getter or convenience constructor
// returns an object the caller does not own (autoreleased or kept by its owner).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace NS {

using Integer = std::intptr_t;
using UInteger = std::uintptr_t;
using TimeInterval = double;

enum StringEncoding : UInteger {
  ASCIIStringEncoding = 1,
  UTF8StringEncoding = 4,
};

struct Range {
  UInteger location = 0;
  UInteger length = 0;
  static Range Make(UInteger loc, UInteger len) { return Range{loc, len}; }
};

// Base of every reference-counted object. The count starts at one (the
// creator's reference); the last release destroys the object.
class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void release();
  // A reference for holders of objects of any class (associations).
  void retainAny() { retainObject(); }
  UInteger retainCount() const { return refs_.load(std::memory_order_relaxed); }
  // A reference taken only if the object is still alive (its count has not
  // dropped to zero): how a holder that does not own the object reaches it.
  bool tryRetain() {
    uint32_t n = refs_.load(std::memory_order_relaxed);
    while (n != 0)
      if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    return false;
  }

 protected:
  Object() = default;
  virtual ~Object() = default;
  void retainObject() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void autoreleaseObject();

 private:
  std::atomic<uint32_t> refs_{1};
};

// Gives each class typed retain() and autorelease().
template <class Self, class Base = Object>
class Referencing : public Base {
 public:
  Self* retain() {
    this->retainObject();
    return static_cast<Self*>(this);
  }
  Self* autorelease() {
    this->autoreleaseObject();
    return static_cast<Self*>(this);
  }

 protected:
  using Base::Base;
};

class String : public Referencing<String> {
 public:
  static String* alloc();
  String* init();
  String* init(const char* cString, StringEncoding encoding);
  // Autoreleased string with the given bytes.
  static String* string(const char* cString, StringEncoding encoding);

  const char* utf8String() const { return text_.c_str(); }
  const char* cString(StringEncoding) const { return text_.c_str(); }
  UInteger length() const { return text_.size(); }
  bool isEqualToString(const String* other) const { return other && other->text_ == text_; }

 private:
  String() = default;
  std::string text_;
};

class Error : public Referencing<Error> {
 public:
  static Error* alloc();
  Error* init(String* domain, Integer code, String* description);
  // Autoreleased error.
  static Error* error(String* domain, Integer code, String* description);

  Integer code() const { return code_; }
  String* domain() const { return domain_; }
  String* localizedDescription() const { return description_; }

 private:
  Error() = default;
  ~Error() override;
  Integer code_ = 0;
  String* domain_ = nullptr;
  String* description_ = nullptr;
};

// Objects autoreleased on a thread go to that thread's innermost pool and are
// released when it drains. A thread with no pool keeps them until it ends.
class AutoreleasePool : public Referencing<AutoreleasePool> {
 public:
  static AutoreleasePool* alloc();
  AutoreleasePool* init();
  void drain();  // the same as release()

 private:
  friend class Object;
  AutoreleasePool() = default;
  ~AutoreleasePool() override;
};

// An owning reference, as metal-cpp's: retains on copy and releases when it
// goes. RetainPtr takes a new reference; TransferPtr adopts the caller's.
template <class T>
class SharedPtr {
 public:
  SharedPtr() = default;
  SharedPtr(const SharedPtr& other) : p_(other.p_) {
    if (p_) p_->retain();
  }
  SharedPtr(SharedPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  SharedPtr& operator=(SharedPtr other) noexcept {
    T* old = p_;
    p_ = other.p_;
    other.p_ = old;
    return *this;
  }
  ~SharedPtr() {
    if (p_) p_->release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  template <class U>
  friend SharedPtr<U> TransferPtr(U* p);
  T* p_ = nullptr;
};

template <class T>
SharedPtr<T> TransferPtr(T* p) {
  SharedPtr<T> s;
  s.p_ = p;
  return s;
}

template <class T>
SharedPtr<T> RetainPtr(T* p) {
  if (p) p->retain();
  return TransferPtr(p);
}

}  // namespace NS
