#include "tool_output.h"

#include <Foundation/NSJSONSerialization.h>

#include <cstdio>

namespace qrb::tools {

JsonObject::JsonObject()
    : fields_(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                        &kCFTypeDictionaryValueCallBacks)) {}

JsonObject::~JsonObject() { CFRelease(fields_); }

void JsonObject::set(const char* key, long long value) {
  CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberLongLongType, &value);
  CFDictionarySetValue(fields_, name, number);
  CFRelease(number);
  CFRelease(name);
}

bool JsonObject::set(const char* key, const std::string& text) {
  CFStringRef value = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                              CFIndex(text.size()), kCFStringEncodingUTF8, false);
  if (!value) return false;
  CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
  CFDictionarySetValue(fields_, name, value);
  CFRelease(name);
  CFRelease(value);
  return true;
}

bool JsonObject::serialize(std::string* json) const {
  CFDataRef data = NS::JSONSerialization::dataWithJSONObject(fields_, 0);
  if (!data) return false;
  json->assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
  CFRelease(data);
  return true;
}

int runTool(int failureStatus, const char* jsonFailureCode, const std::function<void(JsonObject&)>& body) {
  try {
    JsonObject result;
    body(result);
    std::string json;
    if (!result.serialize(&json)) fail(jsonFailureCode);
    json += '\n';
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0) {
      fail(jsonFailureCode);
    }
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", failure.code);
    return failureStatus;
  }
}

}  // namespace qrb::tools
