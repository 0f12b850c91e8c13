#include <Foundation/NSData.h>

#include "atomic_file.h"

#include <climits>

namespace NS {

bool Data::writeToURL(CFURLRef url, bool atomically) const {
  char path[PATH_MAX];
  if (!data_ || !url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path), sizeof path)) {
    return false;
  }
  const UInt8* bytes = CFDataGetBytePtr(data_);
  const size_t size = size_t(CFDataGetLength(data_));
  return atomically ? qrb::foundation::writeFileAtomically(path, bytes, size)
                    : qrb::foundation::writeFile(path, bytes, size);
}

}  // namespace NS
