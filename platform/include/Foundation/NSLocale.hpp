// The user's locale preferences and locale-aware text comparison.
#pragma once
#include <string>
#include <vector>

namespace NS {

enum ComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

class Locale {
 public:
  // The user's preferred languages, most preferred first, as language tags
  // ("de-DE", "en"): from LANGUAGE (a colon-separated list), else LANG;
  // empty for the "C" and "POSIX" locales or when neither is set.
  static std::vector<std::string> preferredLanguages();
};

// The order of the system's file browser: case-insensitive, runs of digits
// compared by their numeric value.
ComparisonResult localizedStandardCompare(const std::string& a, const std::string& b);

}  // namespace NS
