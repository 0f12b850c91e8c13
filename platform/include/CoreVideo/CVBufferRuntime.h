// The CVBuffer base class for the platform layer's own C++ code: every
// CoreVideo buffer type (pixel buffers, and textures made from them) derives
// from it to get attachments and CVBufferRetain/Release.
#pragma once
#ifndef __cplusplus
#error "CVBufferRuntime.h is for C++ code inside the platform layer"
#endif
#include <CoreFoundation/CFRuntime.h>
#include <CoreVideo/CVBuffer.h>

#include <mutex>

namespace qrb::cv {

class Buffer : public cf::Object {
 public:
  using Object::Object;
  ~Buffer() override;

  // The buffer behind `ref` when it is any CoreVideo buffer, else nullptr.
  static Buffer* From(CFTypeRef ref);

  void SetAttachment(CFStringRef key, CFTypeRef value, CVAttachmentMode mode);
  // A new reference to the value, or nullptr.
  CFTypeRef CopyAttachment(CFStringRef key, CVAttachmentMode* mode);
  // The value without a new reference (valid while it stays attached).
  CFTypeRef GetAttachment(CFStringRef key, CVAttachmentMode* mode);
  void RemoveAttachment(CFStringRef key);
  void RemoveAllAttachments();
  CFDictionaryRef CopyAttachments(CVAttachmentMode mode);

 private:
  CFTypeRef FindLocked(CFStringRef key, CVAttachmentMode* mode);
  CFMutableDictionaryRef& Attachments(CVAttachmentMode mode) {
    return mode == kCVAttachmentMode_ShouldPropagate ? propagated_ : local_;
  }
  std::mutex mutex_;
  CFMutableDictionaryRef propagated_ = nullptr;
  CFMutableDictionaryRef local_ = nullptr;
};

}  // namespace qrb::cv
