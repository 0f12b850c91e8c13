// CVBuffer: the reference-counted base of pixel buffers, with attachments.
#pragma once
#include <CoreVideo/CVReturn.h>

CF_EXTERN_C_BEGIN

typedef struct __CVBuffer* CVBufferRef;

typedef uint32_t CVAttachmentMode;
enum {
  kCVAttachmentMode_ShouldNotPropagate = 0,
  kCVAttachmentMode_ShouldPropagate = 1,
};

// CVBufferRetain returns its argument; both accept NULL.
CF_EXPORT CVBufferRef CVBufferRetain(CVBufferRef buffer);
CF_EXPORT void CVBufferRelease(CVBufferRef buffer);

// A key is attached in one mode at a time: setting it again replaces the value
// and the mode.
CF_EXPORT void CVBufferSetAttachment(CVBufferRef buffer, CFStringRef key, CFTypeRef value,
                                     CVAttachmentMode attachment_mode);
// The value (not retained for the caller) or NULL; *attachment_mode gets its mode.
CF_EXPORT CFTypeRef CVBufferGetAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode* attachment_mode);
// The same, retained for the caller.
CF_EXPORT CFTypeRef CVBufferCopyAttachment(CVBufferRef buffer, CFStringRef key, CVAttachmentMode* attachment_mode);
CF_EXPORT Boolean CVBufferHasAttachment(CVBufferRef buffer, CFStringRef key);
CF_EXPORT void CVBufferRemoveAttachment(CVBufferRef buffer, CFStringRef key);
CF_EXPORT void CVBufferRemoveAllAttachments(CVBufferRef buffer);
// A new dictionary of the attachments in one mode, or NULL when there are none.
CF_EXPORT CFDictionaryRef CVBufferCopyAttachments(CVBufferRef buffer, CVAttachmentMode attachment_mode);
CF_EXPORT void CVBufferSetAttachments(CVBufferRef buffer, CFDictionaryRef the_attachments,
                                      CVAttachmentMode attachment_mode);
// Copies the source's should-propagate attachments to the destination.
CF_EXPORT void CVBufferPropagateAttachments(CVBufferRef source_buffer, CVBufferRef destination_buffer);

CF_EXTERN_C_END
