// Test controls of the touch bar: the system shows the latest touch bar made
// (in the process) when asked to, and asks it for items.
#pragma once
#include <AppKit/NSTouchBar.hpp>

#include <string>

namespace qrb::sim::touch_bar {

// The touch bar made last that still exists, or null.
NS::TouchBar* Latest();
// How many touch bars exist in the process.
unsigned LiveCount();
void SetVisible(bool visible);
// Asks the latest bar's delegate for the item (as showing it would); the
// item, kept by the bar, or null.
NS::CustomTouchBarItem* RequestItem(const std::string& identifier);
void SetItemVisible(const std::string& identifier, bool visible);
// Named images that fail to load from now on (empty: all load).
void FailImageNamed(const std::string& name);

}  // namespace qrb::sim::touch_bar
