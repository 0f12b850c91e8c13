// Test controls of the general pasteboard.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::pasteboard {

struct Contents {
  std::optional<std::string> text;  // none: no text on the pasteboard
  std::vector<unsigned char> png;   // empty: no image
  long changeCount = 0;
};

// Replaces the contents with an image only (as another application copying a
// picture would), advancing the change count.
void PutImage(std::vector<unsigned char> png);
// Replaces the contents with text, as another application would.
void PutText(const std::string& text);
// While on, writes of text fail and leave the contents as they were.
void RefuseWrites(bool refuse);
Contents Read();
// Empty, writes accepted; the change count keeps counting.
void Reset();

}  // namespace qrb::sim::pasteboard
