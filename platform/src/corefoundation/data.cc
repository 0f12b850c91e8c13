// CFData and CFMutableData.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cf_types.h"

namespace qrb::cf {

Data::~Data() {
  if (external_ && deallocator_ != kCFAllocatorNull) CFAllocatorDeallocate(deallocator_, const_cast<uint8_t*>(external_));
}

bool Data::Equal(const Object& other) const {
  const auto& o = static_cast<const Data&>(other);
  return length() == o.length() && std::memcmp(bytes(), o.bytes(), static_cast<size_t>(length())) == 0;
}

CFHashCode Data::Hash() const { return HashBytes(bytes(), static_cast<size_t>(std::min<CFIndex>(length(), 80))); }

std::string Data::Describe() const {
  std::string text = "<CFData " + std::to_string(length()) + " bytes>{";
  char hex[3];
  for (CFIndex i = 0; i < std::min<CFIndex>(length(), 64); ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes()[i]);
    text += hex;
  }
  return text + (length() > 64 ? "...}" : "}");
}

}  // namespace qrb::cf

using namespace qrb::cf;

extern "C" {

CFTypeID CFDataGetTypeID(void) { return kTypeIDData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  return AsRef<CFDataRef>(new Data(std::vector<uint8_t>(bytes, bytes + length), false));
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8* bytes, CFIndex length,
                                      CFAllocatorRef bytes_deallocator) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  return AsRef<CFDataRef>(new Data(bytes, length, bytes_deallocator));
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef the_data) {
  auto* d = Cast<Data>(the_data);
  if (!d) return nullptr;
  return CFDataCreate(nullptr, d->bytes(), d->length());
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  auto* d = new Data(std::vector<uint8_t>(), true);
  if (capacity > 0) d->storage().reserve(static_cast<size_t>(capacity));
  return AsMutableRef<CFMutableDataRef>(d);
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDataRef the_data) {
  auto* src = Cast<Data>(the_data);
  if (!src) return nullptr;
  auto* d = new Data(std::vector<uint8_t>(src->bytes(), src->bytes() + src->length()), true);
  if (capacity > src->length()) d->storage().reserve(static_cast<size_t>(capacity));
  return AsMutableRef<CFMutableDataRef>(d);
}

CFIndex CFDataGetLength(CFDataRef the_data) {
  auto* d = Cast<Data>(the_data);
  return d ? d->length() : 0;
}

const UInt8* CFDataGetBytePtr(CFDataRef the_data) {
  auto* d = Cast<Data>(the_data);
  return d ? d->bytes() : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef the_data) {
  auto* d = Mutable<Data>(the_data, __func__);
  return d ? d->storage().data() : nullptr;
}

void CFDataGetBytes(CFDataRef the_data, CFRange range, UInt8* buffer) {
  auto* d = Cast<Data>(the_data);
  if (!d || !buffer || !RangeInside(range, d->length())) return;
  std::memcpy(buffer, d->bytes() + range.location, static_cast<size_t>(range.length));
}

void CFDataSetLength(CFMutableDataRef the_data, CFIndex length) {
  auto* d = Mutable<Data>(the_data, __func__);
  if (d && length >= 0) d->storage().resize(static_cast<size_t>(length), 0);
}

void CFDataIncreaseLength(CFMutableDataRef the_data, CFIndex extra_length) {
  auto* d = Mutable<Data>(the_data, __func__);
  if (d && extra_length > 0) d->storage().resize(d->storage().size() + static_cast<size_t>(extra_length), 0);
}

void CFDataAppendBytes(CFMutableDataRef the_data, const UInt8* bytes, CFIndex length) {
  auto* d = Mutable<Data>(the_data, __func__);
  if (d && bytes && length > 0) d->storage().insert(d->storage().end(), bytes, bytes + length);
}

void CFDataReplaceBytes(CFMutableDataRef the_data, CFRange range, const UInt8* new_bytes, CFIndex new_length) {
  auto* d = Mutable<Data>(the_data, __func__);
  if (!d || !RangeInside(range, d->length()) || new_length < 0 || (!new_bytes && new_length > 0)) return;
  auto& v = d->storage();
  std::vector<uint8_t> replacement(new_bytes, new_bytes + new_length);  // the bytes may alias the data
  auto at = v.erase(v.begin() + range.location, v.begin() + range.location + range.length);
  v.insert(at, replacement.begin(), replacement.end());
}

void CFDataDeleteBytes(CFMutableDataRef the_data, CFRange range) {
  CFDataReplaceBytes(the_data, range, nullptr, 0);
}

}  // extern "C"
