// What both command-line tools share: one JSON line on success, one error
// code on standard error and a fixed exit status on failure.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <functional>
#include <string>

namespace qrb::tools {

// Thrown to end the program with an error code.
struct Failure {
  const char* code;
};

[[noreturn]] inline void fail(const char* code) { throw Failure{code}; }

// The fields of the success line.
class JsonObject {
 public:
  JsonObject();
  ~JsonObject();
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;

  void set(const char* key, long long value);
  // False when text is not valid UTF-8.
  bool set(const char* key, const std::string& text);
  // The object as JSON text; false when it cannot be serialised.
  bool serialize(std::string* json) const;

 private:
  CFMutableDictionaryRef fields_;
};

// Runs body, which fills in the success line. Then prints that line on
// standard output and returns 0; when it cannot be printed, that is the
// failure jsonFailureCode. A Failure prints its code and a newline on standard
// error and returns failureStatus.
int runTool(int failureStatus, const char* jsonFailureCode, const std::function<void(JsonObject&)>& body);

}  // namespace qrb::tools
