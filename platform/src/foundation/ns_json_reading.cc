// JSON reading into property-list objects.
#include <Foundation/NSJSONSerialization.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace NS {

namespace {

constexpr int kMaxDepth = 512;

class Reader {
 public:
  Reader(const char* text, size_t size) : p_(text), end_(text + size) {}

  // The whole text as one collection, or null.
  CFTypeRef document() {
    skipSpace();
    if (p_ == end_ || (*p_ != '{' && *p_ != '[')) return nullptr;
    CFTypeRef value = read(0);
    skipSpace();
    if (value && p_ != end_) {
      CFRelease(value);
      return nullptr;
    }
    return value;
  }

 private:
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    if (size_t(end_ - p_) < n || std::char_traits<char>::compare(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  CFTypeRef read(int depth) {
    if (depth > kMaxDepth) return nullptr;
    skipSpace();
    if (p_ == end_) return nullptr;
    switch (*p_) {
      case '{': return readObject(depth);
      case '[': return readArray(depth);
      case '"': {
        std::string s;
        if (!readString(&s)) return nullptr;
        return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()), CFIndex(s.size()),
                                       kCFStringEncodingUTF8, false);
      }
      case 't': return literal("true") ? CFRetain(kCFBooleanTrue) : nullptr;
      case 'f': return literal("false") ? CFRetain(kCFBooleanFalse) : nullptr;
      case 'n': return literal("null") ? CFRetain(kCFNull) : nullptr;
      default: return readNumber();
    }
  }

  CFTypeRef readObject(int depth) {
    ++p_;
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return d;
    }
    for (;;) {
      skipSpace();
      std::string key;
      if (p_ == end_ || *p_ != '"' || !readString(&key)) break;
      skipSpace();
      if (p_ == end_ || *p_ != ':') break;
      ++p_;
      CFTypeRef value = read(depth + 1);
      if (!value) break;
      CFStringRef k = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(key.data()),
                                              CFIndex(key.size()), kCFStringEncodingUTF8, false);
      if (k) CFDictionarySetValue(d, k, value);
      if (k) CFRelease(k);
      CFRelease(value);
      if (!k) break;
      skipSpace();
      if (p_ != end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ != end_ && *p_ == '}') {
        ++p_;
        return d;
      }
      break;
    }
    CFRelease(d);
    return nullptr;
  }

  CFTypeRef readArray(int depth) {
    ++p_;
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return a;
    }
    for (;;) {
      CFTypeRef value = read(depth + 1);
      if (!value) break;
      CFArrayAppendValue(a, value);
      CFRelease(value);
      skipSpace();
      if (p_ != end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ != end_ && *p_ == ']') {
        ++p_;
        return a;
      }
      break;
    }
    CFRelease(a);
    return nullptr;
  }

  bool hex4(unsigned* out) {
    if (end_ - p_ < 4) return false;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else return false;
    }
    *out = v;
    return true;
  }

  static void appendUtf8(std::string* s, unsigned cp) {
    if (cp < 0x80) {
      *s += char(cp);
    } else if (cp < 0x800) {
      *s += char(0xC0 | (cp >> 6));
      *s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *s += char(0xE0 | (cp >> 12));
      *s += char(0x80 | ((cp >> 6) & 0x3F));
      *s += char(0x80 | (cp & 0x3F));
    } else {
      *s += char(0xF0 | (cp >> 18));
      *s += char(0x80 | ((cp >> 12) & 0x3F));
      *s += char(0x80 | ((cp >> 6) & 0x3F));
      *s += char(0x80 | (cp & 0x3F));
    }
  }

  bool escape(std::string* s) {
    if (p_ == end_) return false;
    const char c = *p_++;
    switch (c) {
      case '"': *s += '"'; return true;
      case '\\': *s += '\\'; return true;
      case '/': *s += '/'; return true;
      case 'b': *s += '\b'; return true;
      case 'f': *s += '\f'; return true;
      case 'n': *s += '\n'; return true;
      case 'r': *s += '\r'; return true;
      case 't': *s += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    unsigned cp = 0;
    if (!hex4(&cp)) return false;
    if (cp >= 0xDC00 && cp < 0xE000) return false;
    if (cp >= 0xD800 && cp < 0xDC00) {
      unsigned low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(s, cp);
    return true;
  }

  // A quoted string; control characters must be escaped, bytes must be UTF-8
  // (checked when the string is made).
  bool readString(std::string* s) {
    ++p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (!escape(s)) return false;
        continue;
      }
      *s += char(c);
      ++p_;
    }
    return false;
  }

  // A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  CFTypeRef readNumber() {
    const char* start = p_;
    bool integer = true;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return nullptr;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return nullptr;
      while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !std::isdigit(static_cast<unsigned char>(*p_))) return nullptr;
      while (p_ != end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    }
    const std::string text(start, p_);
    if (integer) {
      errno = 0;
      char* stop = nullptr;
      const long long v = std::strtoll(text.c_str(), &stop, 10);
      if (errno == 0 && stop && *stop == '\0') return CFNumberCreate(nullptr, kCFNumberLongLongType, &v);
    }
    const double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) return nullptr;
    return CFNumberCreate(nullptr, kCFNumberDoubleType, &d);
  }

  const char* p_;
  const char* end_;
};

}  // namespace

CFTypeRef JSONSerialization::JSONObjectWithData(CFDataRef data) {
  if (!data) return nullptr;
  Reader reader(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
  return reader.document();
}

}  // namespace NS
