// The top-level string values of an XML property list file (a bundle's
// Info.plist); empty when the file is missing or is not a property list.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace qrb::foundation {

std::vector<std::pair<std::string, std::string>> ReadPropertyListStrings(const std::string& path);

}  // namespace qrb::foundation
