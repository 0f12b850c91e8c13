// Video format descriptions over H.264 and HEVC parameter sets; the
// decoder configuration record is kept as the "avcC" or "hvcC" atom.
#include <CoreFoundation/CFRuntime.h>
#include <CoreMedia/CMFormatDescription.h>

#include "parameter_sets.h"

namespace qrb::cm {
namespace {

class FormatDescription : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("CMFormatDescription");
    return id;
  }
  FormatDescription(CMVideoCodecType codec, CMVideoDimensions dimensions, std::vector<Bytes> sets, int length_size,
                    CFDictionaryRef extensions)
      : Object(StaticTypeID()),
        codec_(codec),
        dimensions_(dimensions),
        sets_(std::move(sets)),
        length_size_(length_size),
        extensions_(extensions) {}
  ~FormatDescription() override {
    if (extensions_) CFRelease(extensions_);
  }

  CMVideoCodecType codec() const { return codec_; }
  CMVideoDimensions dimensions() const { return dimensions_; }
  const std::vector<Bytes>& sets() const { return sets_; }
  int length_size() const { return length_size_; }
  CFDictionaryRef extensions() const { return extensions_; }

 private:
  const CMVideoCodecType codec_;
  const CMVideoDimensions dimensions_;
  const std::vector<Bytes> sets_;
  const int length_size_;
  const CFDictionaryRef extensions_;
};

FormatDescription* AsDescription(CMFormatDescriptionRef ref) { return cf::Cast<FormatDescription>(ref); }

// `base` (may be NULL) plus the atoms dictionary holding `record` under `atom`.
CFDictionaryRef ExtensionsWithAtom(CFDictionaryRef base, CFStringRef atom, const Bytes& record) {
  CFMutableDictionaryRef ext =
      base ? CFDictionaryCreateMutableCopy(nullptr, 0, base)
           : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  cf::Ref<CFDataRef> data(CFDataCreate(nullptr, record.data(), static_cast<CFIndex>(record.size())));
  const void* keys[] = {atom};
  const void* values[] = {data.get()};
  cf::Ref<CFDictionaryRef> atoms(
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(ext, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms, atoms.get());
  return ext;
}

// The bytes of `atom` in the extensions' atoms dictionary; empty when absent.
Bytes AtomOf(CFDictionaryRef extensions, CFStringRef atom) {
  CFTypeRef atoms =
      extensions ? CFDictionaryGetValue(extensions, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms)
                 : nullptr;
  if (!atoms || CFGetTypeID(atoms) != CFDictionaryGetTypeID()) return {};
  CFTypeRef data = CFDictionaryGetValue(static_cast<CFDictionaryRef>(atoms), atom);
  if (!data || CFGetTypeID(data) != CFDataGetTypeID()) return {};
  auto d = static_cast<CFDataRef>(data);
  return Bytes(CFDataGetBytePtr(d), CFDataGetBytePtr(d) + CFDataGetLength(d));
}

bool CopySets(size_t count, const uint8_t* const* pointers, const size_t* sizes, std::vector<Bytes>* out) {
  if (!pointers || !sizes) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!pointers[i] || sizes[i] == 0) return false;
    out->emplace_back(pointers[i], pointers[i] + sizes[i]);
  }
  return true;
}

std::vector<Bytes> OfType(const std::vector<Bytes>& sets, int (*type_of)(const Bytes&), int type) {
  std::vector<Bytes> out;
  for (const Bytes& s : sets)
    if (type_of(s) == type) out.push_back(s);
  return out;
}

OSStatus Publish(FormatDescription* desc, CMFormatDescriptionRef* out) {
  *out = cf::AsRef<CMFormatDescriptionRef>(desc);
  return noErr;
}

OSStatus GetParameterSet(CMFormatDescriptionRef ref, CMVideoCodecType codec, size_t index, const uint8_t** pointer,
                         size_t* size, size_t* count, int* length_size) {
  FormatDescription* d = AsDescription(ref);
  if (!d || d->codec() != codec) return kCMFormatDescriptionError_InvalidParameter;
  if (count) *count = d->sets().size();
  if (length_size) *length_size = d->length_size();
  if (index >= d->sets().size())
    return pointer || size ? OSStatus{kCMFormatDescriptionError_InvalidParameter} : OSStatus{noErr};
  if (pointer) *pointer = d->sets()[index].data();
  if (size) *size = d->sets()[index].size();
  return noErr;
}

}  // namespace
}  // namespace qrb::cm

using qrb::cm::Bytes;
using qrb::cm::FormatDescription;

QRB_CF_CONSTANT_STRING(kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms,
                       "SampleDescriptionExtensionAtoms");

extern "C" {

CFTypeID CMFormatDescriptionGetTypeID(void) { return FormatDescription::StaticTypeID(); }

CMMediaType CMFormatDescriptionGetMediaType(CMFormatDescriptionRef desc) {
  if (CMAudioFormatDescriptionGetStreamBasicDescription(desc)) return kCMMediaType_Audio;
  return qrb::cm::AsDescription(desc) ? kCMMediaType_Video : 0;
}

FourCharCode CMFormatDescriptionGetMediaSubType(CMFormatDescriptionRef desc) {
  if (const AudioStreamBasicDescription* asbd = CMAudioFormatDescriptionGetStreamBasicDescription(desc))
    return asbd->mFormatID;
  FormatDescription* d = qrb::cm::AsDescription(desc);
  return d ? d->codec() : 0;
}

CFDictionaryRef CMFormatDescriptionGetExtensions(CMFormatDescriptionRef desc) {
  FormatDescription* d = qrb::cm::AsDescription(desc);
  return d ? d->extensions() : nullptr;
}

CFTypeRef CMFormatDescriptionGetExtension(CMFormatDescriptionRef desc, CFStringRef key) {
  FormatDescription* d = qrb::cm::AsDescription(desc);
  return d && key && d->extensions() ? CFDictionaryGetValue(d->extensions(), key) : nullptr;
}

CMVideoDimensions CMVideoFormatDescriptionGetDimensions(CMVideoFormatDescriptionRef desc) {
  FormatDescription* d = qrb::cm::AsDescription(desc);
  return d ? d->dimensions() : CMVideoDimensions{0, 0};
}

OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(CFAllocatorRef, size_t count,
                                                             const uint8_t* const* pointers, const size_t* sizes,
                                                             int length_size, CMFormatDescriptionRef* out) {
  if (!out) return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  std::vector<Bytes> sets;
  if (count < 2 || (length_size != 1 && length_size != 2 && length_size != 4) ||
      !qrb::cm::CopySets(count, pointers, sizes, &sets))
    return kCMFormatDescriptionError_InvalidParameter;
  auto sps = qrb::cm::ParseH264Sps(sets[0]);
  std::vector<Bytes> sps_sets = qrb::cm::OfType(sets, qrb::cm::H264NalType, qrb::cm::kH264Sps);
  std::vector<Bytes> pps_sets = qrb::cm::OfType(sets, qrb::cm::H264NalType, qrb::cm::kH264Pps);
  Bytes record = qrb::cm::BuildAvcC(sps_sets, pps_sets, length_size);
  if (!sps || record.empty()) return kCMFormatDescriptionError_InvalidParameter;
  CFDictionaryRef ext = qrb::cm::ExtensionsWithAtom(nullptr, CFSTR("avcC"), record);
  return qrb::cm::Publish(
      new FormatDescription(kCMVideoCodecType_H264, {sps->width, sps->height}, std::move(sets), length_size, ext), out);
}

OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(CFAllocatorRef, size_t count,
                                                             const uint8_t* const* pointers, const size_t* sizes,
                                                             int length_size, CFDictionaryRef extensions,
                                                             CMFormatDescriptionRef* out) {
  if (!out) return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  std::vector<Bytes> sets;
  if (count < 3 || (length_size != 1 && length_size != 2 && length_size != 4) ||
      !qrb::cm::CopySets(count, pointers, sizes, &sets))
    return kCMFormatDescriptionError_InvalidParameter;
  auto type = qrb::cm::HevcNalType;
  std::vector<Bytes> vps = qrb::cm::OfType(sets, type, qrb::cm::kHevcVps);
  std::vector<Bytes> sps_sets = qrb::cm::OfType(sets, type, qrb::cm::kHevcSps);
  std::vector<Bytes> pps = qrb::cm::OfType(sets, type, qrb::cm::kHevcPps);
  if (sps_sets.empty()) return kCMFormatDescriptionError_InvalidParameter;
  auto sps = qrb::cm::ParseHevcSps(sps_sets[0]);
  if (!sps) return kCMFormatDescriptionError_InvalidParameter;
  Bytes record = qrb::cm::BuildHvcC(*sps, vps, sps_sets, pps, length_size);
  if (record.empty()) return kCMFormatDescriptionError_InvalidParameter;
  if (extensions && CFGetTypeID(extensions) != CFDictionaryGetTypeID())
    return kCMFormatDescriptionError_InvalidParameter;
  CFDictionaryRef ext = qrb::cm::ExtensionsWithAtom(extensions, CFSTR("hvcC"), record);
  return qrb::cm::Publish(
      new FormatDescription(kCMVideoCodecType_HEVC, {sps->width, sps->height}, std::move(sets), length_size, ext), out);
}

OSStatus CMVideoFormatDescriptionCreate(CFAllocatorRef, CMVideoCodecType codec, int32_t width, int32_t height,
                                        CFDictionaryRef extensions, CMVideoFormatDescriptionRef* out) {
  if (!out) return kCMFormatDescriptionError_InvalidParameter;
  *out = nullptr;
  if (width <= 0 || height <= 0 || (extensions && CFGetTypeID(extensions) != CFDictionaryGetTypeID()))
    return kCMFormatDescriptionError_InvalidParameter;
  std::vector<Bytes> sets;
  int length_size = 0;
  if (codec == kCMVideoCodecType_H264 || codec == kCMVideoCodecType_HEVC) {
    bool h264 = codec == kCMVideoCodecType_H264;
    Bytes record = qrb::cm::AtomOf(extensions, h264 ? CFSTR("avcC") : CFSTR("hvcC"));
    bool ok = h264 ? qrb::cm::ParseAvcC(record, &sets, &length_size) : qrb::cm::ParseHvcC(record, &sets, &length_size);
    if (!ok) return kCMFormatDescriptionError_InvalidParameter;
  } else if (codec != kCMVideoCodecType_VP9 && codec != kCMVideoCodecType_AV1) {
    return kCMFormatDescriptionError_InvalidParameter;
  }
  CFDictionaryRef ext = extensions ? CFDictionaryCreateCopy(nullptr, extensions) : nullptr;
  return qrb::cm::Publish(new FormatDescription(codec, {width, height}, std::move(sets), length_size, ext), out);
}

OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(CMFormatDescriptionRef desc, size_t index,
                                                            const uint8_t** pointer, size_t* size, size_t* count,
                                                            int* length_size) {
  return qrb::cm::GetParameterSet(desc, kCMVideoCodecType_H264, index, pointer, size, count, length_size);
}

OSStatus CMVideoFormatDescriptionGetHEVCParameterSetAtIndex(CMFormatDescriptionRef desc, size_t index,
                                                            const uint8_t** pointer, size_t* size, size_t* count,
                                                            int* length_size) {
  return qrb::cm::GetParameterSet(desc, kCMVideoCodecType_HEVC, index, pointer, size, count, length_size);
}

}  // extern "C"
