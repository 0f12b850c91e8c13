// The simulated window server's display table, shared by the display list,
// display configuration, screens and rendering.
#pragma once
#include <CoreGraphics/CGDirectDisplay.h>
#include <sim/window_server.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qrb::windowserver {

struct Display {
  CGDirectDisplayID id;
  sim::window_server::DisplaySpec spec;
  CGRect bounds;  // global display space, top left, y down
  CGDirectDisplayID mirrorOf;
  std::string registryPath;  // empty without an I/O registry entry
};

// Copies of the table under its lock, in attachment order.
std::vector<Display> Displays();
std::optional<Display> FindDisplay(CGDirectDisplayID id);
// The display whose bounds start at the origin, else the first active one.
CGDirectDisplayID MainDisplay();
// Cocoa screen frame (bottom left of the main display, y up) of a display.
CGRect CocoaFrame(const Display& display);

// Changes made by display configuration.
void ApplyConfiguration(const std::vector<std::pair<CGDirectDisplayID, CGDirectDisplayID>>& mirrors,
                        const std::vector<std::pair<CGDirectDisplayID, CGPoint>>& origins);

// Lets windows re-check their screens after the displays changed.
void NotifyDisplaysChanged();
// While screen updates are disabled each display keeps showing the picture
// it had when they were disabled (render.cc).
void FreezeDisplays();
void ThawDisplays();

}  // namespace qrb::windowserver

namespace qrb::iokit {
// Enters or replaces the registry entry at `path` (the dictionary is retained).
void SetEntry(const std::string& path, CFDictionaryRef properties);
void RemoveEntry(const std::string& path);
void RemoveAllEntries();
// Ends an interest notification registration (services.cc); false when
// `object` is none.
bool ReleaseInterest(uint32_t object);
}  // namespace qrb::iokit
