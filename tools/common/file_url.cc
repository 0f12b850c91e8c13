#include "file_url.h"

namespace qrb::tools {

CFURLRef fileURL(const std::string& path) {
  if (path.empty()) return nullptr;
  return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()),
                                                 CFIndex(path.size()), false);
}

}  // namespace qrb::tools
