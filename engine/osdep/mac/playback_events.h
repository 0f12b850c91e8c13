// The playback values that Now Playing and the touch bar both follow:
// position (thinned to whole seconds scaled by the rate, so that displays
// are not rewritten for every frame), pause, duration and speed.
#pragma once

#include <math.h>

#include <optional>

#include "osdep/mac/event_helper.h"

namespace qv_mac {

// The new position to store (missing and negative values count as 0), or
// none when it stays within the current whole second at this rate.
inline std::optional<double> thinnedPosition(std::optional<double> value, double current, double rate)
{
    double next = value.value_or(0);
    if (next < 0)
        next = 0;
    double steps = (floor(next) - floor(current)) / rate;
    if (!isfinite(steps) || trunc(steps) == 0)
        return std::nullopt;
    return next;
}

// Applies a "time-pos", "pause", "duration" or "speed" change to a target
// with setPosition, setPaused, setDuration and setRate; false for others.
template <typename T>
bool applyPlaybackEvent(T &target, const Event &event)
{
    const std::string &n = event.name;
    if (n == "time-pos") {
        if (std::optional<double> next = thinnedPosition(event.number, target.position(), target.rate()))
            target.setPosition(*next);
    } else if (n == "pause") {
        target.setPaused(event.boolean.value_or(false));
    } else if (n == "duration") {
        target.setDuration(event.number.value_or(0));
    } else if (n == "speed") {
        target.setRate(event.number.value_or(1));
    } else {
        return false;
    }
    return true;
}

}  // namespace qv_mac
