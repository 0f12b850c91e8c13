// Preferred languages from the environment and the file browser's order.
#include <Foundation/NSLocale.hpp>
#include <ctype.h>
#include <stdlib.h>

namespace NS {
namespace {

// "de_DE.UTF-8@euro" becomes "de-DE".
std::string LanguageTag(std::string item) {
  item = item.substr(0, item.find_first_of(".@"));
  for (char& c : item)
    if (c == '_') c = '-';
  return item;
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
  const char* env = getenv("LANGUAGE");
  if (!env || !*env) env = getenv("LANG");
  std::vector<std::string> out;
  if (!env) return out;
  std::string rest = env;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string item = LanguageTag(rest.substr(0, colon));
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (!item.empty() && item != "C" && item != "POSIX") out.push_back(item);
  }
  return out;
}

ComparisonResult localizedStandardCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit((unsigned char)a[i]) && isdigit((unsigned char)b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && a[ei] == '0') ei++;
      while (ej < b.size() && b[ej] == '0') ej++;
      size_t di = ei, dj = ej;
      while (di < a.size() && isdigit((unsigned char)a[di])) di++;
      while (dj < b.size() && isdigit((unsigned char)b[dj])) dj++;
      if (di - ei != dj - ej) return di - ei < dj - ej ? OrderedAscending : OrderedDescending;
      int c = a.compare(ei, di - ei, b, ej, dj - ej);
      if (c != 0) return c < 0 ? OrderedAscending : OrderedDescending;
      i = di;
      j = dj;
      continue;
    }
    int ca = tolower((unsigned char)a[i]), cb = tolower((unsigned char)b[j]);
    if (ca != cb) return ca < cb ? OrderedAscending : OrderedDescending;
    i++;
    j++;
  }
  if (i < a.size()) return OrderedDescending;
  if (j < b.size()) return OrderedAscending;
  return OrderedSame;
}

}  // namespace NS
