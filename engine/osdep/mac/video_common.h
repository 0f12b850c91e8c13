// The base of the windowed OpenGL video back end: the video window, its
// view and title bar, the display link of the window's screen, the pending
// output event bits, the title, the cursor wish, the display-sleep
// assertion, the ambient-light reading and the output's control requests.
#pragma once

#include <AppKit/AppKit.hpp>
#include <CoreGraphics/CGDisplayConfiguration.h>
#include <CoreVideo/CVDisplayLink.h>
#include <IOKit/pwr_mgt/IOPMLib.h>
#include <dispatch/dispatch.h>

#include <mutex>
#include <string>

#include "osdep/mac/standalone_hub.h"

struct vo;
struct qv_log;
struct qv_vo_opts;
class VideoWindow;
class VideoView;
class TitleBar;
namespace qv_mac {
class InputHelper;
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
    Geometry getWindowGeometry(NS::Screen *screen, vo *v);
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
    void applyVoOptions();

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
    // The output's window options; without an output the ones given to
    // setIdleVoOpts, else the defaults.
    qv_vo_opts voOpts();
    void setIdleVoOpts(const qv_vo_opts &opts);
    static qv_vo_opts defaultVoOpts();
    standalone_mac_opts macOpts() const { return standalone_hub_mac_opts(); }
    bool cursorVisibilityWanted() const { return cursorVisibilityWanted_; }
    bool needsInitialDraw() const { return needsInitialDraw_; }
    // Whether the cursor is hidden until the mouse moves.
    bool cursorHidden() const { return cursorHidden_; }
    // Sets the output under the events lock.
    void setVo(vo *v);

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
    uint32_t lightSensor_ = 0;
    double lastLmu_ = 0;
    uint32_t displaySleepAssertion_ = 0;
    bool cursorVisibilityWanted_ = true;
    bool needsInitialDraw_ = true;
    std::string title_ = "qov";
    bool reconfigureObserved_ = false;
    bool cursorHidden_ = false;
    qv_vo_opts *idleOpts_ = nullptr;
};
