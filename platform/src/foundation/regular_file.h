// Reading files that must be regular files (not folders, FIFOs or devices).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qrb::foundation {

// At most limit bytes from the start of the regular file at path; false when
// it cannot be opened or read, or is no regular file.
bool readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes);

}  // namespace qrb::foundation
