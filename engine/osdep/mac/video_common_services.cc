// The windowed back end's display link, refresh rate, events,
// cursor, display sleep, ambient light and display reconfiguration.
#include <AppKit/NSCursor.hpp>
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <mach/mach_port.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/msg.h"
#include "options/options.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "video/out/vo.h"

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
    NS::Cursor::setHiddenUntilMouseMoves(!visible && view_ && view_->canHideCursor());
}

bool Common::cursorHidden() { return NS::Cursor::hiddenUntilMouseMoves(); }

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

void Common::initLightSensor()
{
    io_service_t service = IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleLMUController"));
    if (!service) {
        QV_VERBOSE(log_, "Can't find an ambient light sensor\n");
        return;
    }
    lightSensorIOPort_ = IONotificationPortCreate(kIOMainPortDefault);
    if (lightSensorIOPort_) {
        IONotificationPortSetDispatchQueue(lightSensorIOPort_, queue_);
        IOServiceAddInterestNotification(lightSensorIOPort_, service, kIOGeneralInterest, lightSensorCallback, this,
                                         &lightSensorInterest_);
    }
    io_connect_t connection = 0;
    const IOReturnCode opened = IOServiceOpen(service, mach_task_self(), 0, &connection);
    IOObjectRelease(service);
    if (opened != 0) {
        QV_VERBOSE(log_, "Can't start ambient light sensor connection\n");
        return;
    }
    lightSensor_ = connection;
    lightSensorCallback(this, 0, 0, nullptr);
}

void Common::uninitLightSensor()
{
    if (!lightSensorIOPort_)
        return;
    if (lightSensorInterest_)
        IOObjectRelease(lightSensorInterest_);
    IONotificationPortDestroy(lightSensorIOPort_);
    lightSensorIOPort_ = nullptr;
    lightSensorInterest_ = 0;
    if (lightSensor_)
        IOServiceClose(lightSensor_);
    lightSensor_ = 0;
}

// Method 0 answers the sensor's two values; their average is the reading.
void Common::lightSensorCallback(void *context, io_service_t, natural_t, void *)
{
    auto *self = static_cast<Common *>(context);
    uint64_t values[2] = {0, 0};
    uint32_t count = 2;
    if (IOConnectCallScalarMethod(self->lightSensor_, 0, nullptr, 0, values, &count) != 0)
        return;
    self->lightSensorReading((double(values[0]) + double(values[1])) / 2);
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
