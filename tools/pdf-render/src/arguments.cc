#include "arguments.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace qrb::pdfrender {

namespace {

bool startsCleanly(const std::string& text) {
  return !text.empty() && !std::isspace(static_cast<unsigned char>(text.front()));
}

}  // namespace

std::optional<long long> parseWholeNumber(const std::string& text) {
  if (!startsCleanly(text)) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

std::optional<double> parseDecimal(const std::string& text) {
  if (!startsCleanly(text) || text.find_first_of("xX") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0') return std::nullopt;
  return value;
}

}  // namespace qrb::pdfrender
