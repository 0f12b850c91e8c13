// CVBuffer: reference counting and attachments.
#include <CoreVideo/CVBufferRuntime.h>

namespace qrb::cv {

Buffer::~Buffer() { RemoveAllAttachments(); }

Buffer* Buffer::From(CFTypeRef ref) { return ref ? dynamic_cast<Buffer*>(cf::FromRef(ref)) : nullptr; }

void Buffer::SetAttachment(CFStringRef key, CFTypeRef value, CVAttachmentMode mode) {
  if (!key || !value) return;
  std::lock_guard lock(mutex_);
  CFMutableDictionaryRef& target = Attachments(mode);
  CFMutableDictionaryRef& other = Attachments(mode == kCVAttachmentMode_ShouldPropagate
                                                  ? kCVAttachmentMode_ShouldNotPropagate
                                                  : kCVAttachmentMode_ShouldPropagate);
  if (other) CFDictionaryRemoveValue(other, key);
  if (!target)
    target = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(target, key, value);
}

CFTypeRef Buffer::FindLocked(CFStringRef key, CVAttachmentMode* mode) {
  for (CVAttachmentMode m : {kCVAttachmentMode_ShouldPropagate, kCVAttachmentMode_ShouldNotPropagate}) {
    CFMutableDictionaryRef dict = Attachments(m);
    if (const void* value = dict && key ? CFDictionaryGetValue(dict, key) : nullptr) {
      if (mode) *mode = m;
      return value;
    }
  }
  return nullptr;
}

CFTypeRef Buffer::GetAttachment(CFStringRef key, CVAttachmentMode* mode) {
  std::lock_guard lock(mutex_);
  return FindLocked(key, mode);
}

CFTypeRef Buffer::CopyAttachment(CFStringRef key, CVAttachmentMode* mode) {
  // Retains under the lock, so a concurrent removal cannot free the value first.
  std::lock_guard lock(mutex_);
  CFTypeRef value = FindLocked(key, mode);
  return value ? CFRetain(value) : nullptr;
}

void Buffer::RemoveAttachment(CFStringRef key) {
  std::lock_guard lock(mutex_);
  for (CFMutableDictionaryRef dict : {propagated_, local_})
    if (dict && key) CFDictionaryRemoveValue(dict, key);
}

void Buffer::RemoveAllAttachments() {
  std::lock_guard lock(mutex_);
  for (CFMutableDictionaryRef* dict : {&propagated_, &local_}) {
    if (*dict) CFRelease(*dict);
    *dict = nullptr;
  }
}

CFDictionaryRef Buffer::CopyAttachments(CVAttachmentMode mode) {
  std::lock_guard lock(mutex_);
  CFMutableDictionaryRef dict = Attachments(mode);
  return dict && CFDictionaryGetCount(dict) > 0 ? CFDictionaryCreateCopy(nullptr, dict) : nullptr;
}

}  // namespace qrb::cv

using qrb::cv::Buffer;

extern "C" {

CVBufferRef CVBufferRetain(CVBufferRef buffer) {
  if (buffer) CFRetain(buffer);
  return buffer;
}

void CVBufferRelease(CVBufferRef buffer) {
  if (buffer) CFRelease(buffer);
}

void CVBufferSetAttachment(CVBufferRef buffer, CFStringRef key, CFTypeRef value, CVAttachmentMode attachment_mode) {
  if (Buffer* b = Buffer::From(buffer)) b->SetAttachment(key, value, attachment_mode);
}

CFTypeRef CVBufferGetAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode* attachment_mode) {
  Buffer* b = Buffer::From(buffer);
  return b ? b->GetAttachment(key, attachment_mode) : nullptr;
}

CFTypeRef CVBufferCopyAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode* attachment_mode) {
  Buffer* b = Buffer::From(buffer);
  return b ? b->CopyAttachment(key, attachment_mode) : nullptr;
}

Boolean CVBufferHasAttachment(CVBufferRef buffer, CFStringRef key) {
  Buffer* b = Buffer::From(buffer);
  return b && b->GetAttachment(key, nullptr) != nullptr;
}

void CVBufferRemoveAttachment(CVBufferRef buffer, CFStringRef key) {
  if (Buffer* b = Buffer::From(buffer)) b->RemoveAttachment(key);
}

void CVBufferRemoveAllAttachments(CVBufferRef buffer) {
  if (Buffer* b = Buffer::From(buffer)) b->RemoveAllAttachments();
}

CFDictionaryRef CVBufferCopyAttachments(CVBufferRef buffer, CVAttachmentMode attachment_mode) {
  Buffer* b = Buffer::From(buffer);
  return b ? b->CopyAttachments(attachment_mode) : nullptr;
}

void CVBufferSetAttachments(CVBufferRef buffer, CFDictionaryRef the_attachments, CVAttachmentMode attachment_mode) {
  Buffer* b = Buffer::From(buffer);
  if (!b || CFGetTypeID(the_attachments) != CFDictionaryGetTypeID()) return;
  struct Context {
    Buffer* buffer;
    CVAttachmentMode mode;
  } ctx{b, attachment_mode};
  CFDictionaryApplyFunction(
      the_attachments,
      [](const void* key, const void* value, void* c) {
        auto* ctx = static_cast<Context*>(c);
        if (CFGetTypeID(key) == CFStringGetTypeID())
          ctx->buffer->SetAttachment(static_cast<CFStringRef>(key), value, ctx->mode);
      },
      &ctx);
}

void CVBufferPropagateAttachments(CVBufferRef source_buffer, CVBufferRef destination_buffer) {
  Buffer* src = Buffer::From(source_buffer);
  if (!src || !Buffer::From(destination_buffer)) return;
  qrb::cf::Ref<CFDictionaryRef> propagated(src->CopyAttachments(kCVAttachmentMode_ShouldPropagate));
  if (propagated) CVBufferSetAttachments(destination_buffer, propagated.get(), kCVAttachmentMode_ShouldPropagate);
}

}  // extern "C"
