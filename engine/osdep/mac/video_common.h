// The base of the windowed OpenGL video back end: the video window, its
// view and title bar, the display link of the window's screen, the pending
// output event bits, the title, the cursor wish, the display-sleep
// assertion, the ambient-light reading and the output's control requests.
#pragma once

#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <CoreVideo/CVDisplayLink.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/pwr_mgt/IOPMLib.h>
#include <dispatch/dispatch.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/common.h"
#include "osdep/mac/standalone_hub.h"

struct vo;
struct qv_log;
struct qv_vo_opts;
struct qv_image_params;
class VideoWindow;
class VideoView;
class TitleBar;
namespace qv_mac {
class InputHelper;
class OptionHelper;
}

class Common {
public:
    Common(qv_log *log);
    virtual ~Common();

    // Set-up and tear-down, on the main thread.
    void initView(vo *v, CA::Layer *layer);
    void initMisc(vo *v);
    void initApp();
    void initWindow(vo *v, NS::RunningApplication *previousActiveApp);
    void initWindowState();
    void uninitCommon();

    NS::Screen *getScreenBy(int screenId);
    NS::Screen *getScreenBy(const char *name);
    NS::Screen *getTargetScreen(bool forFullscreen);
    NS::Screen *getCurrentScreen();
    struct Geometry {
        CGRect rect;
        bool forcedPosition;
    };
    // The window rectangle for the screen; the output's display size and
    // monitor aspect from it wait for the output's thread, which may be
    // running while the main thread computes this (applyWindowGeometry).
    Geometry getWindowGeometry(NS::Screen *screen, vo *v);
    // On the output's thread (each control request): writes the display
    // size and monitor aspect of the last window geometry computed for `v`.
    void applyWindowGeometry(vo *v);
    // The engine's window computation: the window rectangle {x0, y0, x1, y1}
    // in the screen rectangle's coordinates, flag 1 when the position is
    // given, and the monitor's pixel aspect.
    struct WinGeometry {
        int flags;
        qv_rect win;
        double monitorPar;
    };
    void calcWindowGeometry(const qv_image_params *params, int caps, const qv_vo_opts &opts, qv_rect screen,
                            qv_rect monitor, double dpiScale, bool forceCenter, WinGeometry *out);
    struct InitProperties {
        NS::Screen *screen;
        Geometry geometry;
    };
    InitProperties getInitProperties(vo *v);
    static NS::RunningApplication *getActiveApp();

    void startDisplayLink(vo *v);
    void stopDisplaylink();
    void updateDisplaylink();
    double currentFps();
    virtual int displayLinkCallback() { return 0; }

    void flagEvents(int events);
    int checkEvents();
    void setCursorVisibility(bool visible);
    void updateCursorVisibility();
    virtual void updateICCProfile();

    void enableDisplaySleep();
    void disableDisplaySleep();
    static double lmuToLux(double reading);
    // A new sensor reading (the average of the sensor's two values).
    void lightSensorReading(double reading);
    // The sensor service "AppleLMUController": its notifications arrive on
    // `queue`, each one takes a reading.
    void initLightSensor();
    void uninitLightSensor();
    static void lightSensorCallback(void *context, io_service_t service, natural_t type, void *argument);
    bool hasLightSensor() const { return lightSensor_ != 0; }
    void setLightSensor(uint32_t connection) { lightSensor_ = connection; }
    void addDisplayReconfigureObserver();
    void removeDisplayReconfigureObserver();
    static void reconfigureCallback(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags, void *context);

    // The output's control requests this base answers (1, -2 or -3).
    virtual int control(vo *v, int *events, uint32_t request, void *data);

    void setWindowSize(int w, int h);
    // Writes a flag option of the player (the controller's client does).
    virtual void writeOption(const char *, bool) {}
    // Steps through the changed output options on the calling thread and
    // queues each one's window reaction on the main queue.
    void voOptionsChanged();
    // The same for the front end's own options, on the main thread; the
    // wakeup callback queues it there from the changing thread.
    void macOptsUpdate();
    static void macOptsWakeupCallback(void *context);
    // "cocoa-cb-output-csp" as the option helper has it.
    int outputCsp() const;
    void addAppNotifications();
    void removeAppNotifications();
    void appDidBecomeActive();
    void appDidResignActive();
    void setAppIcon();
    size_t appNotificationObserverCount() const { return appNotificationObservers_.size(); }
    // The option helper over the controller's client, or none.
    qv_mac::OptionHelper *option() const { return option_; }

    // Window hooks the window calls.
    virtual void windowDidMiniaturize() { needsInitialDraw_ = false; }
    virtual void windowDidBecomeMain() { needsInitialDraw_ = false; }
    virtual void windowDidEndAnimation() {}
    virtual void windowSetToFullScreen() {}
    virtual void windowSetToWindow() {}
    virtual void windowDidUpdateFrame() {}
    virtual void windowDidChangeScreen() {}
    virtual void windowDidChangeScreenProfile() {}
    virtual void windowDidChangeBackingProperties() {}
    virtual void windowWillStartLiveResize() {}
    virtual void windowDidEndLiveResize() {}
    virtual void windowDidResize() {}
    virtual void windowDidChangeOcclusionState() {}

    VideoWindow *window() const { return window_; }
    VideoView *view() const { return view_; }
    TitleBar *titleBar() const { return titleBar_; }
    qv_mac::InputHelper *input() const { return input_; }
    qv_log *log() const { return log_; }
    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);
    uint32_t displaySleepAssertion() const { return displaySleepAssertion_; }
    CVDisplayLinkRef link() const { return link_; }
    dispatch_queue_t queue() const { return queue_; }
    // The output's window options; without an output the ones given to
    // setIdleVoOpts, else the option helper's, else the defaults.
    qv_vo_opts voOpts();
    void setIdleVoOpts(const qv_vo_opts &opts);
    static qv_vo_opts defaultVoOpts();
    standalone_mac_opts macOpts() const { return standalone_hub_mac_opts(); }
    bool cursorVisibilityWanted() const { return cursorVisibilityWanted_; }
    bool needsInitialDraw() const { return needsInitialDraw_; }
    // Whether the cursor is hidden until the mouse moves.
    static bool cursorHidden();
    // Sets and reads the output under the events lock.
    void setVo(vo *v);
    vo *currentVo();

protected:
    qv_log *log_;
    qv_mac::InputHelper *input_ = nullptr;
    dispatch_queue_t queue_;
    VideoWindow *window_ = nullptr;
    VideoView *view_ = nullptr;
    TitleBar *titleBar_ = nullptr;
    CVDisplayLinkRef link_ = nullptr;
    std::mutex eventsLock_;
    vo *vo_ = nullptr;
    int64_t events_ = 0;
    // The output's display size from the last window geometry, under
    // eventsLock_ until the output's thread takes it.
    struct OutputSize {
        vo *v;
        int dwidth, dheight;
        float monitorPar;
    };
    std::optional<OutputSize> pendingOutputSize_;
    uint32_t lightSensor_ = 0;
    double lastLmu_ = 0;
    IONotificationPortRef lightSensorIOPort_ = nullptr;
    io_object_t lightSensorInterest_ = 0;
    uint32_t displaySleepAssertion_ = 0;
    bool cursorVisibilityWanted_ = true;
    bool needsInitialDraw_ = true;
    std::string title_ = "qov";
    bool reconfigureObserved_ = false;
    qv_vo_opts *idleOpts_ = nullptr;
    qv_mac::OptionHelper *option_ = nullptr;
    // The helper's output-option cache is polled on the output's thread and
    // written by the window on the main thread.
    std::mutex optionLock_;
    std::vector<NS::Object *> appNotificationObservers_;
    // Dropped with the base, so queued notification handlers see it gone.
    std::shared_ptr<Common *> alive_ = std::make_shared<Common *>(this);
};
