// Byte buffers written to files. NS::Data views a CFData (the two are one
// object on the system this layer stands in for).
#pragma once

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFURL.h>

namespace NS {

class Data {
 public:
  explicit Data(CFDataRef data) : data_(data) {}

  CFDataRef data() const { return data_; }
  // Writes the bytes to a file URL. Atomically: through a temporary file in the
  // same folder that replaces the target only once complete, so a failed write
  // leaves no partial file behind.
  bool writeToURL(CFURLRef url, bool atomically) const;

 private:
  CFDataRef data_;
};

}  // namespace NS
