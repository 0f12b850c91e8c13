// The CF class behind CMBlockBufferRef, for the platform layer's own code.
#pragma once
#include <CoreFoundation/CFRuntime.h>
#include <CoreMedia/CMBlockBuffer.h>

#include <cstdint>
#include <vector>

namespace qrb::cm {

class BlockBuffer : public cf::Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = cf::RegisterType("CMBlockBuffer");
    return id;
  }
  explicit BlockBuffer(std::vector<uint8_t> bytes) : Object(StaticTypeID()), bytes_(std::move(bytes)) {}
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A new block buffer (one reference) owning `bytes`.
CMBlockBufferRef MakeBlockBuffer(std::vector<uint8_t> bytes);

}  // namespace qrb::cm
