// JSON writing for property-list objects.
#include <Foundation/NSJSONSerialization.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace NS {

namespace {

bool utf8Of(CFStringRef string, std::string* out) {
  const CFIndex capacity = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
  std::string buffer(size_t(capacity), '\0');
  if (!CFStringGetCString(string, buffer.data(), capacity, kCFStringEncodingUTF8)) return false;
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  *out = std::move(buffer);
  return true;
}

class Writer {
 public:
  explicit Writer(unsigned long options) : options_(options) {}

  bool write(CFTypeRef object, int depth) {
    if (!object || depth > 512) return false;
    const CFTypeID type = CFGetTypeID(object);
    if (type == CFDictionaryGetTypeID()) return writeDictionary(static_cast<CFDictionaryRef>(object), depth);
    if (type == CFArrayGetTypeID()) return writeArray(static_cast<CFArrayRef>(object), depth);
    if (type == CFStringGetTypeID()) return writeString(static_cast<CFStringRef>(object));
    if (type == CFBooleanGetTypeID()) {
      text_ += CFBooleanGetValue(static_cast<CFBooleanRef>(object)) ? "true" : "false";
      return true;
    }
    if (type == CFNumberGetTypeID()) return writeNumber(static_cast<CFNumberRef>(object));
    if (type == CFNullGetTypeID()) {
      text_ += "null";
      return true;
    }
    return false;
  }

  const std::string& text() const { return text_; }

 private:
  void newline(int depth) {
    if (!(options_ & JSONWritingPrettyPrinted)) return;
    text_ += '\n';
    text_.append(size_t(depth) * 2, ' ');
  }

  bool writeDictionary(CFDictionaryRef dictionary, int depth) {
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    std::vector<std::pair<std::string, CFTypeRef>> fields;
    for (CFIndex i = 0; i < count; ++i) {
      std::string key;
      if (!keys[size_t(i)] || CFGetTypeID(keys[size_t(i)]) != CFStringGetTypeID() ||
          !utf8Of(static_cast<CFStringRef>(keys[size_t(i)]), &key)) {
        return false;
      }
      fields.emplace_back(std::move(key), values[size_t(i)]);
    }
    if (options_ & JSONWritingSortedKeys) std::sort(fields.begin(), fields.end());
    text_ += '{';
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) text_ += ',';
      newline(depth + 1);
      appendQuoted(fields[i].first);
      text_ += (options_ & JSONWritingPrettyPrinted) ? " : " : ":";
      if (!write(fields[i].second, depth + 1)) return false;
    }
    if (!fields.empty()) newline(depth);
    text_ += '}';
    return true;
  }

  bool writeArray(CFArrayRef array, int depth) {
    text_ += '[';
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
      if (i) text_ += ',';
      newline(depth + 1);
      if (!write(CFArrayGetValueAtIndex(array, i), depth + 1)) return false;
    }
    if (count) newline(depth);
    text_ += ']';
    return true;
  }

  bool writeString(CFStringRef string) {
    std::string utf8;
    if (!utf8Of(string, &utf8)) return false;
    appendQuoted(utf8);
    return true;
  }

  bool writeNumber(CFNumberRef number) {
    char buffer[64];
    if (CFNumberIsFloatType(number)) {
      double value = 0;
      CFNumberGetValue(number, kCFNumberDoubleType, &value);
      if (!std::isfinite(value)) return false;
      std::snprintf(buffer, sizeof buffer, "%.17g", value);
    } else {
      long long value = 0;
      CFNumberGetValue(number, kCFNumberLongLongType, &value);
      std::snprintf(buffer, sizeof buffer, "%lld", value);
    }
    text_ += buffer;
    return true;
  }

  // Valid UTF-8 passes through; quotes, backslashes and control characters are escaped.
  void appendQuoted(const std::string& utf8) {
    text_ += '"';
    for (const char ch : utf8) {
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': text_ += "\\\""; break;
        case '\\': text_ += "\\\\"; break;
        case '\n': text_ += "\\n"; break;
        case '\r': text_ += "\\r"; break;
        case '\t': text_ += "\\t"; break;
        case '\b': text_ += "\\b"; break;
        case '\f': text_ += "\\f"; break;
        default:
          if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            text_ += escape;
          } else {
            text_ += ch;
          }
      }
    }
    text_ += '"';
  }

  unsigned long options_;
  std::string text_;
};

}  // namespace

namespace {

// JSON text starts with an object or an array.
bool isCollection(CFTypeRef object) {
  return object && (CFGetTypeID(object) == CFDictionaryGetTypeID() || CFGetTypeID(object) == CFArrayGetTypeID());
}

}  // namespace

bool JSONSerialization::isValidJSONObject(CFTypeRef object) {
  Writer writer(0);
  return isCollection(object) && writer.write(object, 0);
}

CFDataRef JSONSerialization::dataWithJSONObject(CFTypeRef object, unsigned long options) {
  Writer writer(options);
  if (!isCollection(object) || !writer.write(object, 0)) return nullptr;
  const std::string& text = writer.text();
  return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()));
}

}  // namespace NS
