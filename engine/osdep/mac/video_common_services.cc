// The windowed back end's geometry, display link, refresh rate, events,
// cursor, display sleep, ambient light and display reconfiguration.
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/msg.h"
#include "options/options.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "video/out/vo.h"

// The window rectangle for the output's video size, centred on the usable
// part of the screen unless the geometry option places it; in points.
Common::Geometry Common::getWindowGeometry(NS::Screen *screen, vo *v)
{
    const double scale = screen->backingScaleFactor() > 0 ? screen->backingScaleFactor() : 1;
    const CGRect r = screen->convertRectToBacking(screen->frame());
    const CGRect t = screen->convertRectToBacking(macOpts().geometry_calculation == 1 ? screen->frame()
                                                                                       : screen->visibleFrame());
    int w = 640, h = 480;
    if (v && v->dwidth > 0 && v->dheight > 0) {
        w = v->dwidth;
        h = v->dheight;
    }
    const qv_vo_opts opts = voOpts();
    if (opts.window_scale > 0) {
        w = int(std::lround(w * opts.window_scale));
        h = int(std::lround(h * opts.window_scale));
    }
    const double ox = t.origin.x - r.origin.x, oy = t.origin.y - r.origin.y;
    double x = ox + (t.size.width - w) / 2, y = oy + (t.size.height - h) / 2;
    const bool forced = opts.geometry.xy_valid;
    if (forced) {
        x = ox + opts.geometry.x;
        y = oy + t.size.height - h - opts.geometry.y;
    }
    CGRect pixels{{x + r.origin.x, y + r.origin.y}, {double(w), double(h)}};
    (void)scale;
    return {screen->convertRectFromBacking(pixels), forced};
}

Common::InitProperties Common::getInitProperties(vo *v)
{
    NS::Screen *screen = getTargetScreen(false);
    if (!screen)
        screen = NS::Screen::mainScreen();
    if (!screen) {
        QV_ERR(log_, "Something went wrong, no Screen was found\n");
        exit(1);
    }
    return {screen, getWindowGeometry(screen, v)};
}

namespace {

CVReturn linkOutput(CVDisplayLinkRef, const CVTimeStamp *, const CVTimeStamp *, CVOptionFlags, CVOptionFlags *,
                    void *context)
{
    return static_cast<Common *>(context)->displayLinkCallback();
}

} // namespace

void Common::startDisplayLink(vo *)
{
    CVDisplayLinkCreateWithActiveCGDisplays(&link_);
    NS::Screen *screen = getTargetScreen(false);
    if (!screen)
        screen = NS::Screen::mainScreen();
    if (!link_ || !screen) {
        QV_WARN(log_, "Couldn't start DisplayLink, no Screen or DisplayLink available\n");
        return;
    }
    CVDisplayLinkSetCurrentCGDisplay(link_, screen->displayID());
    CVDisplayLinkSetOutputCallback(link_, linkOutput, this);
    CVDisplayLinkStart(link_);
}

void Common::stopDisplaylink()
{
    if (link_ && CVDisplayLinkIsRunning(link_))
        CVDisplayLinkStop(link_);
}

void Common::updateDisplaylink()
{
    NS::Screen *screen = window_ ? window_->screen() : nullptr;
    if (!screen || !link_) {
        QV_WARN(log_, "Couldn't update DisplayLink, no Screen or DisplayLink available\n");
        return;
    }
    CVDisplayLinkSetCurrentCGDisplay(link_, screen->displayID());
    dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, 100000000), queue_, this,
                     [](void *p) { static_cast<Common *>(p)->flagEvents(VO_EVT_WIN_STATE); });
}

double Common::currentFps()
{
    if (link_) {
        const double actual = CVDisplayLinkGetActualOutputVideoRefreshPeriod(link_);
        const CVTime nominal = CVDisplayLinkGetNominalOutputVideoRefreshPeriod(link_);
        if (!(nominal.flags & kCVTimeIsIndefinite) && nominal.timeValue != 0) {
            const double actualRate = actual > 0 ? 1 / actual : actual;
            const double nominalRate = double(nominal.timeScale) / double(nominal.timeValue);
            if (std::fabs(actualRate - nominalRate) > 0.1) {
                QV_VERBOSE(log_, "Falling back to nominal display refresh rate: %g\n", nominalRate);
                return nominalRate;
            }
            return actualRate;
        }
    } else {
        QV_WARN(log_, "No DisplayLink available\n");
    }
    QV_WARN(log_, "Falling back to standard display refresh rate: 60Hz\n");
    return 60;
}

void Common::flagEvents(int events)
{
    std::lock_guard<std::mutex> g(eventsLock_);
    events_ |= events;
    if (vo_)
        vo_wakeup(vo_);
}

int Common::checkEvents()
{
    std::lock_guard<std::mutex> g(eventsLock_);
    const int events = int(events_);
    events_ = 0;
    return events;
}

void Common::setCursorVisibility(bool visible)
{
    const bool hide = !visible && view_ && view_->canHideCursor();
    cursorHidden_ = hide;
}

void Common::updateCursorVisibility() { setCursorVisibility(cursorVisibilityWanted_); }

void Common::updateICCProfile() { QV_WARN(log_, "updateICCProfile not implemented\n"); }

void Common::disableDisplaySleep()
{
    if (displaySleepAssertion_ != 0)
        return;
    IOPMAssertionID id = 0;
    IOPMAssertionCreateWithName(kIOPMAssertionTypePreventUserIdleDisplaySleep, kIOPMAssertionLevelOn,
                                CFSTR(QOV_ENGINE_IDENTIFIER ".video_playing_back"), &id);
    displaySleepAssertion_ = id;
}

void Common::enableDisplaySleep()
{
    IOPMAssertionRelease(displaySleepAssertion_);
    displaySleepAssertion_ = 0;
}

double Common::lmuToLux(double v)
{
    const double term4 = -3e-27 * pow(v, 4);
    const double term3 = 2.6e-19 * pow(v, 3);
    const double term2 = -3.3999999999999996e-12 * (v * v);
    const double lux = ceil(3.9e-5 * v + ((term3 + term4) + term2) - 0.19);
    return lux > 0 ? lux : 0;
}

void Common::lightSensorReading(double reading)
{
    if (reading == lastLmu_)
        return;
    lastLmu_ = reading;
    flagEvents(VO_EVT_AMBIENT_LIGHTING_CHANGED);
}

void Common::reconfigureCallback(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void *context)
{
    auto *self = static_cast<Common *>(context);
    if (!(flags & kCGDisplaySetModeFlag))
        return;
    NS::Screen *screen = self->window_ ? self->window_->screen() : nullptr;
    if (screen && screen->displayID() != display)
        return;
    QV_VERBOSE(self->log_, "Detected display mode change, updating screen refresh rate\n");
    self->flagEvents(VO_EVT_WIN_STATE);
}
