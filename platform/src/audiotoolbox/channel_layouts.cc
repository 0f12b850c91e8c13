// AudioFormat's channel layout services for the tags of <AudioToolbox/AudioToolbox.h>
// and for channel bitmaps (bit n is the label n + 1, for the first 18 labels).
#include <AudioToolbox/AudioToolbox.h>

#include <cstring>
#include <vector>

namespace {

struct TagLayout {
  UInt32 index;  // the tag's upper 16 bits
  std::vector<UInt32> labels;
};

// L 1, R 2, C 3, LFE 4, Ls 5, Rs 6, Lc 7, Rc 8, Cs 9, rear Ls 33, rear Rs 34,
// wide L 35, wide R 36, headphones 301/302.
const std::vector<TagLayout>& Layouts() {
  static const std::vector<TagLayout> layouts = {
      {100, {3}},
      {101, {1, 2}},
      {102, {301, 302}},
      {108, {1, 2, 5, 6}},
      {109, {1, 2, 5, 6, 3}},
      {110, {1, 2, 5, 6, 3, 9}},
      {111, {1, 2, 5, 6, 3, 9, 35, 36}},
      {117, {1, 2, 3, 5, 6}},
      {118, {1, 2, 5, 6, 3}},
      {119, {1, 3, 2, 5, 6}},
      {120, {3, 1, 2, 5, 6}},
      {121, {1, 2, 3, 4, 5, 6}},
      {122, {1, 2, 5, 6, 3, 4}},
      {123, {1, 3, 2, 5, 6, 4}},
      {124, {3, 1, 2, 5, 6, 4}},
      {125, {1, 2, 3, 4, 5, 6, 9}},
      {126, {1, 2, 3, 4, 5, 6, 7, 8}},
      {127, {3, 7, 8, 1, 2, 5, 6, 4}},
      {128, {1, 2, 3, 4, 5, 6, 33, 34}},
      {139, {1, 2, 5, 6, 3, 9}},
      {140, {1, 2, 5, 6, 3, 33, 34}},
      {148, {1, 2, 5, 6, 3, 7, 8}},
      {141, {3, 1, 2, 5, 6, 9}},
      {142, {3, 1, 2, 5, 6, 9, 4}},
  };
  return layouts;
}

// The labels of a tag or bitmap; false when there is no such layout.
bool Labels(AudioFormatPropertyID property, UInt32 specifier, std::vector<UInt32>* labels) {
  if (property == kAudioFormatProperty_ChannelLayoutForBitmap) {
    if (specifier == 0 || specifier >> 18) return false;
    for (UInt32 bit = 0; bit < 18; ++bit)
      if (specifier & (1u << bit)) labels->push_back(bit + 1);
    return true;
  }
  for (const TagLayout& l : Layouts())
    if (specifier >> 16 == l.index && (specifier & 0xFFFF) == l.labels.size()) return *labels = l.labels, true;
  return false;
}

OSStatus Lookup(AudioFormatPropertyID property, UInt32 specifierSize, const void* specifier,
                std::vector<UInt32>* labels) {
  if (property != kAudioFormatProperty_ChannelLayoutForTag && property != kAudioFormatProperty_ChannelLayoutForBitmap)
    return kAudioFormatUnsupportedPropertyError;
  if (specifierSize != sizeof(UInt32) || !specifier) return kAudioFormatBadSpecifierSizeError;
  UInt32 value;
  std::memcpy(&value, specifier, sizeof value);
  return Labels(property, value, labels) ? 0 : kAudioFormatUnknownFormatError;
}

UInt32 LayoutSize(size_t channels) {
  return UInt32(offsetof(AudioChannelLayout, mChannelDescriptions) + channels * sizeof(AudioChannelDescription));
}

}  // namespace

extern "C" OSStatus AudioFormatGetPropertyInfo(AudioFormatPropertyID property, UInt32 specifierSize,
                                               const void* specifier, UInt32* outPropertyDataSize) {
  std::vector<UInt32> labels;
  if (OSStatus s = Lookup(property, specifierSize, specifier, &labels)) return s;
  if (outPropertyDataSize) *outPropertyDataSize = LayoutSize(labels.size());
  return 0;
}

extern "C" OSStatus AudioFormatGetProperty(AudioFormatPropertyID property, UInt32 specifierSize,
                                           const void* specifier, UInt32* ioPropertyDataSize,
                                           void* outPropertyData) {
  std::vector<UInt32> labels;
  if (OSStatus s = Lookup(property, specifierSize, specifier, &labels)) return s;
  if (!ioPropertyDataSize || !outPropertyData || *ioPropertyDataSize < LayoutSize(labels.size()))
    return kAudioHardwareBadPropertySizeError;
  std::memset(outPropertyData, 0, LayoutSize(labels.size()));
  auto* layout = static_cast<AudioChannelLayout*>(outPropertyData);
  layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
  layout->mNumberChannelDescriptions = UInt32(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) layout->mChannelDescriptions[i].mChannelLabel = labels[i];
  *ioPropertyDataSize = LayoutSize(labels.size());
  return 0;
}
