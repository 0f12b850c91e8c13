// A run-time failure of a capture plug-in's core: the code, the Russian
// message and the audio server's status; the binding turns it into the
// plug-in's Error object.
#pragma once
#include <CoreAudio/CoreAudioTypes.h>

#include <stdexcept>
#include <string>

namespace qrb::audio {

class CaptureError : public std::runtime_error {
 public:
  CaptureError(std::string code, const std::string& message, OSStatus status = 0)
      : std::runtime_error(message), code_(std::move(code)), status_(status) {}
  const std::string& code() const { return code_; }
  OSStatus status() const { return status_; }

 private:
  std::string code_;
  OSStatus status_;
};

}  // namespace qrb::audio
