// CFString over UTF-8, with conversions to and from the encodings callers use.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "cf_types.h"
#include "unicode.h"

namespace qrb::cf {

String::String(std::string utf8)
    : Object(kTypeIDString),
      owned_(std::move(utf8)),
      data_(owned_.c_str()),
      size_(owned_.size()),
      utf16_length_(Utf16Length(owned_.c_str())) {}

bool String::Equal(const Object& other) const { return utf8() == static_cast<const String&>(other).utf8(); }

CFHashCode String::Hash() const { return HashBytes(data_, size_); }

CFStringRef NewString(std::string utf8) { return AsRef<CFStringRef>(new String(std::move(utf8))); }

namespace {

const String* Str(CFStringRef ref) { return Cast<String>(ref); }

bool IsUtf16(CFStringEncoding e) {
  return e == kCFStringEncodingUTF16 || e == kCFStringEncodingUTF16BE || e == kCFStringEncodingUTF16LE;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Bytes in `encoding` to UTF-8, or nullopt when they are not valid there.
std::optional<std::string> DecodeBytes(const UInt8* bytes, CFIndex n, CFStringEncoding encoding, bool external) {
  std::string_view raw(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  switch (encoding) {
    case kCFStringEncodingUTF8:
      if (raw.size() >= 3 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
      if (!unicode::IsValidUtf8(raw)) return std::nullopt;
      return std::string(raw);
    case kCFStringEncodingASCII:
      if (!IsAscii(raw)) return std::nullopt;
      return std::string(raw);
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1:
    case kCFStringEncodingMacRoman:
      if (IsAscii(raw)) return std::string(raw);
      if (encoding != kCFStringEncodingISOLatin1) return std::nullopt;  // only ASCII of these two
      return unicode::Latin1ToUtf8(raw);
    default:
      break;
  }
  if (!IsUtf16(encoding) || n % 2 != 0) return std::nullopt;
  bool big_endian = encoding == kCFStringEncodingUTF16BE;
  size_t start = 0;
  if (encoding == kCFStringEncodingUTF16 && n >= 2) {
    // A byte-order mark decides; without one the bytes are big-endian when
    // marked as an external representation, else in host order.
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) big_endian = true, start = 2;
    else if (bytes[0] == 0xFF && bytes[1] == 0xFE) big_endian = false, start = 2;
    else big_endian = external;
  }
  std::vector<uint16_t> units;
  for (size_t i = start; i + 1 < static_cast<size_t>(n); i += 2)
    units.push_back(big_endian ? uint16_t(bytes[i] << 8 | bytes[i + 1]) : uint16_t(bytes[i + 1] << 8 | bytes[i]));
  return unicode::Utf16ToUtf8(units.data(), units.size());
}

// The string's text in `encoding` (without NUL), or nullopt when it does not fit.
std::optional<std::string> EncodeText(const String& s, CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingUTF8:
      return std::string(s.utf8());
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingWindowsLatin1:
      if (!IsAscii(s.utf8())) return std::nullopt;
      return std::string(s.utf8());
    case kCFStringEncodingISOLatin1:
      return unicode::Utf8ToLatin1(s.utf8());
    default:
      return std::nullopt;
  }
}

std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Compares runs of digits by value, other characters by code point.
int CompareNumerically(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      std::string_view da = a.substr(i, ie - i), db = b.substr(j, je - j);
      while (da.size() > 1 && da[0] == '0') da.remove_prefix(1);
      while (db.size() > 1 && db[0] == '0') db.remove_prefix(1);
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      if (int c = da.compare(db)) return c < 0 ? -1 : 1;
      i = ie, j = je;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i, ++j;
    }
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// CFSTR constants, keyed by the literal's text; they are never freed.
struct ConstantString {
  explicit ConstantString(std::string utf8) : text(std::move(utf8)), string(kConstant, text.c_str()) {}
  std::string text;
  String string;
};
struct ConstantStrings {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<ConstantString>> by_literal;
};

}  // namespace
}  // namespace qrb::cf

using namespace qrb::cf;

extern "C" {

CFTypeID CFStringGetTypeID(void) { return kTypeIDString; }

CFStringRef __CFStringMakeConstantString(const char* c_str) {
  static auto* table = new ConstantStrings;  // constants live for the whole process
  if (!c_str) return nullptr;
  std::lock_guard lock(table->mutex);
  auto& entry = table->by_literal[c_str];
  if (!entry) {
    // A literal that is not UTF-8 is read as Latin-1 rather than giving a null constant.
    std::string text = unicode::IsValidUtf8(c_str) ? std::string(c_str) : unicode::Latin1ToUtf8(c_str);
    entry = std::make_unique<ConstantString>(std::move(text));
  }
  return AsRef<CFStringRef>(&entry->string);
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* c_str, CFStringEncoding encoding) {
  if (!c_str) return nullptr;
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c_str),
                                 static_cast<CFIndex>(std::strlen(c_str)), encoding, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex num_bytes, CFStringEncoding encoding,
                                    Boolean is_external_representation) {
  if (num_bytes < 0 || (!bytes && num_bytes > 0)) return nullptr;
  auto text = DecodeBytes(bytes, num_bytes, encoding, is_external_representation);
  return text ? NewString(std::move(*text)) : nullptr;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex num_chars) {
  if (num_chars < 0 || (!chars && num_chars > 0)) return nullptr;
  auto text = unicode::Utf16ToUtf8(chars, static_cast<size_t>(num_chars));
  return text ? NewString(std::move(*text)) : nullptr;
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef the_string) {
  // Strings are immutable: a copy is the same object.
  return Str(the_string) ? static_cast<CFStringRef>(CFRetain(the_string)) : nullptr;
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef, CFTypeRef, CFStringRef format, ...) {
  const String* f = Str(format);
  if (!f) return nullptr;
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, f->c_str(), args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), f->c_str(), again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  if (n < 0) return nullptr;
  if (!unicode::IsValidUtf8(out)) out = unicode::Latin1ToUtf8(out);
  return NewString(std::move(out));
}

CFIndex CFStringGetLength(CFStringRef the_string) {
  const String* s = Str(the_string);
  return s ? s->utf16_length() : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef the_string, CFIndex idx) {
  const String* s = Str(the_string);
  if (!s || idx < 0 || idx >= s->utf16_length()) return 0;
  return unicode::Utf8ToUtf16(s->utf8())[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef the_string, CFRange range, UniChar* buffer) {
  const String* s = Str(the_string);
  if (!s || !buffer || range.location < 0 || range.length < 0 || range.location + range.length > s->utf16_length())
    return;
  auto units = unicode::Utf8ToUtf16(s->utf8());
  std::copy_n(units.begin() + range.location, range.length, buffer);
}

Boolean CFStringGetCString(CFStringRef the_string, char* buffer, CFIndex buffer_size, CFStringEncoding encoding) {
  const String* s = Str(the_string);
  if (!s || !buffer || buffer_size <= 0) return false;
  auto text = EncodeText(*s, encoding);
  if (!text || static_cast<CFIndex>(text->size()) + 1 > buffer_size) return false;
  std::memcpy(buffer, text->data(), text->size());
  buffer[text->size()] = '\0';
  return true;
}

const char* CFStringGetCStringPtr(CFStringRef the_string, CFStringEncoding encoding) {
  const String* s = Str(the_string);
  if (!s) return nullptr;
  if (encoding == kCFStringEncodingUTF8) return s->c_str();
  bool ascii_compatible = encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingISOLatin1 ||
                          encoding == kCFStringEncodingMacRoman || encoding == kCFStringEncodingWindowsLatin1;
  return ascii_compatible && IsAscii(s->utf8()) ? s->c_str() : nullptr;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return kCFNotFound;
  switch (encoding) {
    case kCFStringEncodingUTF8: return length * 3;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: return length * 2;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE: return length * 4;
    default: return length;
  }
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
  const String* sa = Str(a);
  const String* sb = Str(b);
  std::string_view va = sa ? sa->utf8() : std::string_view();
  std::string_view vb = sb ? sb->utf8() : std::string_view();
  std::string fa, fb;
  if (options & kCFCompareCaseInsensitive) {
    fa = FoldAscii(va), fb = FoldAscii(vb);
    va = fa, vb = fb;
  }
  // UTF-8 byte order is code point order.
  int c = (options & kCFCompareNumerically) ? CompareNumerically(va, vb) : va.compare(vb);
  return c < 0 ? kCFCompareLessThan : c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

Boolean CFStringHasPrefix(CFStringRef the_string, CFStringRef prefix) {
  const String* s = Str(the_string);
  const String* p = Str(prefix);
  return s && p && s->utf8().substr(0, p->utf8().size()) == p->utf8();
}

Boolean CFStringHasSuffix(CFStringRef the_string, CFStringRef suffix) {
  const String* s = Str(the_string);
  const String* p = Str(suffix);
  return s && p && s->utf8().size() >= p->utf8().size() &&
         s->utf8().substr(s->utf8().size() - p->utf8().size()) == p->utf8();
}

SInt32 CFStringGetIntValue(CFStringRef str) {
  const String* s = Str(str);
  if (!s) return 0;
  long long v = std::strtoll(s->c_str(), nullptr, 10);
  return static_cast<SInt32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

double CFStringGetDoubleValue(CFStringRef str) {
  const String* s = Str(str);
  return s ? std::strtod(s->c_str(), nullptr) : 0.0;
}

}  // extern "C"
