// The general pasteboard of the simulated system: typed contents and a change
// count that every clear and write advances. Tests put images on it, read it
// and make it refuse writes through sim/pasteboard.h.
#pragma once
#include <Foundation/Foundation.hpp>

#include <optional>
#include <string>

namespace NS {

inline constexpr const char* PasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char* PasteboardTypePNG = "public.png";

class Pasteboard {
 public:
  static Pasteboard* generalPasteboard();

  Integer changeCount() const;
  // Empties the pasteboard; the new change count.
  Integer clearContents();
  // Puts text under the type; false when the pasteboard refuses it.
  bool setString(const std::string& text, const char* type);
  // The text under the type, none when it holds no text.
  std::optional<std::string> stringForType(const char* type) const;
};

}  // namespace NS
