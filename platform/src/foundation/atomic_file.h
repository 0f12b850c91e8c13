// Writing whole files so that readers see either the old file or the new one.
#pragma once

#include <cstddef>
#include <string>

namespace qrb::foundation {

// Writes bytes to a temporary file beside path, flushes it and renames it over
// path. On failure nothing is left at path or beside it.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t size);

// Writes bytes to path in place.
bool writeFile(const std::string& path, const void* bytes, size_t size);

}  // namespace qrb::foundation
