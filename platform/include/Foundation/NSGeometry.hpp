// Text forms of geometry, as NSStringFromRect writes them:
// "{{x, y}, {width, height}}" with the shortest exact number texts.
#pragma once
#include <CoreGraphics/CGGeometry.h>

#include <string>

namespace NS {

std::string StringFromRect(CGRect rect);

}  // namespace NS
