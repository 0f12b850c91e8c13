// The window server's refresh: each display refreshes on a grid of its period
// from Mach time 0. One thread, "qrb-ws-refresh", puts presented drawables on
// screen at the first refresh at or after their requested time and ends the
// window server's use of a layer's old contents at the next refresh.
#pragma once
#include <CoreGraphics/CGDirectDisplay.h>
#include <IOSurface/IOSurfaceRef.h>

#include <cstdint>
#include <functional>

namespace qrb::windowserver {

// The Mach clock in nanoseconds.
uint64_t HostNowNs();
uint64_t RefreshPeriodNs(CGDirectDisplayID display);
// The first refresh time of the grid at or after `ns`.
uint64_t RefreshAtOrAfter(uint64_t periodNs, uint64_t ns);

// Runs `show(refreshNs)` on the refresh thread at the first refresh of
// `display` at or after `notBeforeNs`. Items due at the same refresh run in
// the order they were queued.
void AtRefresh(CGDirectDisplayID display, uint64_t notBeforeNs, std::function<void(uint64_t refreshNs)> show);

// The window server keeps using `surface` (a layer's replaced contents) until
// the next refresh: its use count drops then.
void EndUseAtNextRefresh(IOSurfaceRef surface);

// Whether the next shown drawable is to be dropped instead (test control).
bool TakeDrawableDiscard();

}  // namespace qrb::windowserver
