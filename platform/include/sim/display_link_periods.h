// Test controls of the refresh periods display links report for a display:
// by default the measured period is 1 / refresh rate and the nominal one
// 1000 / (refresh rate * 1000).
#pragma once
#include <CoreGraphics/CGDirectDisplay.h>
#include <CoreVideo/CVDisplayLink.h>

namespace qrb::sim::display_link {

void SetRefreshPeriods(CGDirectDisplayID display, double actualSeconds, CVTime nominal);
// Back to the defaults for every display.
void ResetRefreshPeriods();

}  // namespace qrb::sim::display_link
