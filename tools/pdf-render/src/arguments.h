// Strict parsing of the numeric command-line arguments.
#pragma once

#include <optional>
#include <string>

namespace qrb::pdfrender {

// A page number written as base-10 digits making up the whole text.
std::optional<long long> parseWholeNumber(const std::string& text);

// A decimal number making up the whole text (no hexadecimal, no spaces).
std::optional<double> parseDecimal(const std::string& text);

}  // namespace qrb::pdfrender
