// PDF text strings (titles, other document information) to UTF-8.
#pragma once

#include <string>

namespace qrb::cg {

// Decodes the bytes of a text string as PDF defines them: UTF-16BE after its
// byte-order mark, UTF-8 after its byte-order mark, otherwise
// PDFDocEncoding. Bytes that do not decode become U+FFFD.
std::string pdfTextStringToUtf8(const std::string& bytes);

}  // namespace qrb::cg
