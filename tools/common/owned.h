// Scoped ownership of one reference, for the tools' CF and PDFKit objects.
#pragma once

#include <CoreFoundation/CFBase.h>

namespace qrb::tools {

// Releases a CF object (or one of the CF-based Core Graphics and ImageIO
// objects) when it goes out of scope.
template <class Ref>
class OwnedCF {
 public:
  explicit OwnedCF(Ref ref) : ref_(ref) {}
  ~OwnedCF() {
    if (ref_) CFRelease(ref_);
  }
  OwnedCF(const OwnedCF&) = delete;
  OwnedCF& operator=(const OwnedCF&) = delete;

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  Ref ref_;
};

// The same for objects with a release() method.
template <class T>
class Owned {
 public:
  explicit Owned(T* object) : object_(object) {}
  ~Owned() {
    if (object_) object_->release();
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T* operator->() const { return object_; }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

}  // namespace qrb::tools
