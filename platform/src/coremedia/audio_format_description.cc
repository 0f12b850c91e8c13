// Audio format descriptions: a stream format, an optional channel layout
// (kept as the caller's bytes) and an optional magic cookie.
#include <CoreFoundation/CFRuntime.h>
#include <CoreMedia/CMFormatDescription.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace qrb::cm {
namespace {

class AudioFormatDescription : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("CMAudioFormatDescription");
    return id;
  }
  AudioFormatDescription(const AudioStreamBasicDescription& asbd, std::vector<uint8_t> layout,
                         std::vector<uint8_t> cookie)
      : Object(StaticTypeID()), asbd_(asbd), layout_(std::move(layout)), cookie_(std::move(cookie)) {}

  const AudioStreamBasicDescription& asbd() const { return asbd_; }
  const std::vector<uint8_t>& layout() const { return layout_; }

 private:
  const AudioStreamBasicDescription asbd_;
  const std::vector<uint8_t> layout_;
  const std::vector<uint8_t> cookie_;
};

bool CompleteFormat(const AudioStreamBasicDescription* asbd) {
  return asbd && asbd->mSampleRate > 0 && asbd->mFormatID != 0 && asbd->mChannelsPerFrame > 0;
}

// A layout record of `size` bytes that holds all its channel descriptions.
bool WholeLayout(const AudioChannelLayout* layout, size_t size) {
  const size_t header = offsetof(AudioChannelLayout, mChannelDescriptions);
  if (!layout || size < header) return false;
  return size >= header + layout->mNumberChannelDescriptions * sizeof(AudioChannelDescription);
}

std::vector<uint8_t> BytesOf(const void* p, size_t size) {
  const auto* b = static_cast<const uint8_t*>(p);
  return size ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>();
}

}  // namespace
}  // namespace qrb::cm

using qrb::cm::AudioFormatDescription;

extern "C" {

OSStatus CMAudioFormatDescriptionCreate(CFAllocatorRef, const AudioStreamBasicDescription* asbd, size_t layout_size,
                                        const AudioChannelLayout* layout, size_t cookie_size, const void* cookie,
                                        CFDictionaryRef, CMAudioFormatDescriptionRef* out) {
  if (!out) return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  if (!qrb::cm::CompleteFormat(asbd)) return kCMFormatDescriptionError_InvalidParameter;
  if ((layout_size || layout) && !qrb::cm::WholeLayout(layout, layout_size))
    return kCMFormatDescriptionError_InvalidParameter;
  if (cookie_size && !cookie) return kCMFormatDescriptionError_InvalidParameter;
  *out = qrb::cf::AsRef<CMAudioFormatDescriptionRef>(new AudioFormatDescription(
      *asbd, qrb::cm::BytesOf(layout, layout_size), qrb::cm::BytesOf(cookie, cookie_size)));
  return noErr;
}

const AudioStreamBasicDescription* CMAudioFormatDescriptionGetStreamBasicDescription(
    CMAudioFormatDescriptionRef desc) {
  AudioFormatDescription* d = qrb::cf::Cast<AudioFormatDescription>(desc);
  return d ? &d->asbd() : nullptr;
}

const AudioChannelLayout* CMAudioFormatDescriptionGetChannelLayout(CMAudioFormatDescriptionRef desc,
                                                                   size_t* size_out) {
  AudioFormatDescription* d = qrb::cf::Cast<AudioFormatDescription>(desc);
  size_t size = d ? d->layout().size() : 0;
  if (size_out) *size_out = size;
  return size ? reinterpret_cast<const AudioChannelLayout*>(d->layout().data()) : nullptr;
}

}  // extern "C"
