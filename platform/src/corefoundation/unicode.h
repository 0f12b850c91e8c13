// UTF-8 / UTF-16 conversions behind CFString.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrb::cf::unicode {

// True for well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// Decodes UTF-16 code units; nullopt for an unpaired surrogate.
std::optional<std::string> Utf16ToUtf8(const uint16_t* units, size_t count);
// Encodes valid UTF-8 as UTF-16 code units.
std::vector<uint16_t> Utf8ToUtf16(std::string_view utf8);
// ISO Latin-1 bytes to UTF-8 (every byte is a code point).
std::string Latin1ToUtf8(std::string_view latin1);
// UTF-8 to ISO Latin-1; nullopt when a character is above U+00FF.
std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

}  // namespace qrb::cf::unicode
