#include "surface_ids.h"

#include <cstring>
#include <string>

#include "../runtime/locked_file.h"

namespace qrb::iosurface {
namespace {

constinit qrb::runtime::LockedFile counter_file{"iosurface-ids", "qrb: IOSurface id counter"};

}  // namespace

IOSurfaceID AllocateSurfaceID() {
  uint32_t next = 0;
  const bool ok = counter_file.Transact([&](std::string& bytes) {
    uint32_t last = 0;
    if (bytes.size() >= sizeof last) std::memcpy(&last, bytes.data(), sizeof last);  // else a new file
    next = last + 1;
    if (next == 0) next = 1;  // 0 is never an id
    bytes.assign(reinterpret_cast<const char*>(&next), sizeof next);
    return true;
  });
  return ok ? next : 0;
}

}  // namespace qrb::iosurface
