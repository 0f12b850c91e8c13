#include "pdf_text_string.h"

#include <PDFDocEncoding.h>

#include <cstdint>

namespace qrb::cg {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
  if (c >= 0xD800 && c < 0xE000) c = kReplacement;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string fromUtf16BigEndian(const std::string& bytes, size_t at) {
  std::string out;
  auto unit = [&](size_t i) { return char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1])); };
  for (; at + 1 < bytes.size(); at += 2) {
    const char16_t u = unit(at);
    if (u >= 0xD800 && u < 0xDC00 && at + 3 < bytes.size()) {
      const char16_t low = unit(at + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    appendUtf8(out, u);
  }
  if (at < bytes.size()) appendUtf8(out, kReplacement);  // an odd byte at the end
  return out;
}

// The length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
size_t utf8SequenceLength(const std::string& text, size_t at) {
  const uint8_t lead = uint8_t(text[at]);
  size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0) length = 2, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead < 0xF0) length = 3, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead < 0xF5) length = 4, c = lead & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = uint8_t(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
  return length;
}

std::string fromUtf8(const std::string& bytes, size_t at) {
  std::string out;
  while (at < bytes.size()) {
    const size_t length = utf8SequenceLength(bytes, at);
    if (length == 0) {
      appendUtf8(out, kReplacement);
      ++at;
      continue;
    }
    out.append(bytes, at, length);
    at += length;
  }
  return out;
}

std::string fromPdfDocEncoding(const std::string& bytes) {
  std::string out;
  for (const char byte : bytes) {
    const Unicode c = pdfDocEncoding[uint8_t(byte)];
    // The table leaves the codes PDFDocEncoding does not define at 0.
    appendUtf8(out, c == 0 && byte != 0 ? kReplacement : char32_t(c));
  }
  return out;
}

}  // namespace

std::string pdfTextStringToUtf8(const std::string& bytes) {
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) return fromUtf16BigEndian(bytes, 2);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return fromUtf8(bytes, 3);
  return fromPdfDocEncoding(bytes);
}

}  // namespace qrb::cg
