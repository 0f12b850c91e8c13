// Window levels by key, as the system numbers them.
#include <CoreGraphics/CGWindow.h>

#include <climits>

CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
  switch (key) {
    case kCGBaseWindowLevelKey: return INT_MIN;
    case kCGMinimumWindowLevelKey: return INT_MIN + 1;
    case kCGDesktopWindowLevelKey: return INT_MIN + 1 + 20;
  }
  return 0;
}
