// What `load` may open: an absolute path of a local file, or an "edl://"
// edit list (the road of looped clips) whose every segment is one. Anything
// else (a relative or "~" path, a URL, headers that fetch other resources)
// could make the engine open what the host never named.
#include <cstdlib>
#include <string_view>

#include "video_player.h"

namespace qrb::video_source {

namespace {

constexpr std::string_view kEdlPrefix = "edl://";

bool AbsoluteLocal(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

// Headers that only shape the timeline.
bool HarmlessHeader(std::string_view type) {
  return type == "qrb_repeat" || type == "no_clip" || type == "no_chapters" || type == "new_stream";
}

// One value of a line: "%N%" followed by N bytes, or text up to , ; or a
// line end. False on a malformed length prefix.
bool ReadValue(std::string_view& text, std::string_view* value) {
  if (!text.empty() && text.front() == '%') {
    size_t close = text.find('%', 1);
    if (close == std::string_view::npos || close == 1) return false;
    std::string digits(text.substr(1, close - 1));
    char* end = nullptr;
    unsigned long long length = std::strtoull(digits.c_str(), &end, 10);
    if (*end || length > text.size() - close - 1) return false;
    *value = text.substr(close + 1, length);
    text.remove_prefix(close + 1 + length);
    return true;
  }
  size_t end = text.find_first_of(",;\n");
  *value = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return true;
}

// One header or segment line, up to its end; false when it is not allowed.
bool AcceptableLine(std::string_view& text, bool header) {
  for (int position = 0;; ++position) {
    std::string_view name;
    size_t nameEnd = text.find_first_of("=%,;\n");
    if (nameEnd != std::string_view::npos && nameEnd > 0 && text[nameEnd] == '=') {
      name = text.substr(0, nameEnd);
      text.remove_prefix(nameEnd + 1);
    } else if (position == 0) {
      name = header ? "type" : "file";
    }
    std::string_view value;
    if (!ReadValue(text, &value)) return false;
    if (header && name == "type" && !HarmlessHeader(value)) return false;
    if (!header && name == "file" && !AbsoluteLocal(value)) return false;
    if (text.empty() || text.front() != ',') return true;
    text.remove_prefix(1);
  }
}

bool AcceptableEdl(std::string_view text) {
  bool segments = false;
  while (!text.empty()) {
    if (text.front() == '#') {
      size_t nl = text.find('\n');
      text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    } else if (text.front() == '\n' || text.front() == ';') {
      text.remove_prefix(1);
    } else {
      bool header = text.front() == '!';
      if (header) text.remove_prefix(1);
      if (!AcceptableLine(text, header)) return false;
      segments = segments || !header;
    }
  }
  return segments;
}

}  // namespace

bool AcceptablePath(const std::string& path) {
  std::string_view text(path);
  if (text.substr(0, kEdlPrefix.size()) == kEdlPrefix) return AcceptableEdl(text.substr(kEdlPrefix.size()));
  return AbsoluteLocal(text);
}

}  // namespace qrb::video_source
