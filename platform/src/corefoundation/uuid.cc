// CFUUID.
#include <sys/random.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "cf_types.h"

namespace qrb::cf {

std::string UUID::Text() const {
  char text[37];
  const auto& b = bytes_;
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

bool UUID::Equal(const Object& other) const { return bytes_ == static_cast<const UUID&>(other).bytes_; }

CFHashCode UUID::Hash() const { return HashBytes(bytes_.data(), bytes_.size()); }

std::string UUID::Describe() const { return "<CFUUID> " + Text(); }

namespace {

using Bytes = std::array<uint8_t, 16>;

CFUUIDRef NewUUID(const Bytes& bytes) { return AsRef<CFUUIDRef>(new UUID(bytes)); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

bool ParseUUID(std::string_view text, Bytes* out) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*out)[byte++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return byte == 16;
}

}  // namespace
}  // namespace qrb::cf

using namespace qrb::cf;

extern "C" {

CFTypeID CFUUIDGetTypeID(void) { return kTypeIDUUID; }

CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  Bytes b{};
  size_t got = 0;
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return NewUUID(b);
}

CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5, UInt8 b6,
                                UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12, UInt8 b13, UInt8 b14,
                                UInt8 b15) {
  return NewUUID({b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15});
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  Bytes b;
  static_assert(sizeof bytes == sizeof b);
  std::memcpy(b.data(), &bytes, sizeof b);
  return NewUUID(b);
}

CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuid_str) {
  auto* s = Cast<String>(uuid_str);
  Bytes b{};
  return s && ParseUUID(s->utf8(), &b) ? NewUUID(b) : nullptr;
}

CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  auto* u = Cast<UUID>(uuid);
  return u ? NewString(u->Text()) : nullptr;
}

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5,
                                         UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12,
                                         UInt8 b13, UInt8 b14, UInt8 b15) {
  struct Table {
    std::mutex mutex;
    std::map<Bytes, std::unique_ptr<UUID>> uuids;
  };
  static auto* table = new Table;  // constants live for the whole process
  Bytes b{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  std::lock_guard lock(table->mutex);
  auto& entry = table->uuids[b];
  if (!entry) entry = std::make_unique<UUID>(b, kConstant);
  return AsRef<CFUUIDRef>(entry.get());
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  CFUUIDBytes out{};
  if (auto* u = Cast<UUID>(uuid)) std::memcpy(&out, u->bytes().data(), sizeof out);
  return out;
}

}  // extern "C"
