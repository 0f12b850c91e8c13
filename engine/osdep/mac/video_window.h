// The video window: keeps the windowed frame while in fullscreen, the
// content aspect, its place on other screens and inside the visible screen
// area, the on-top level and the minimised and maximised states, and goes
// to and from fullscreen (video_window_fullscreen.cc). It is its own
// delegate and reports to the back end's base.
#pragma once

#include <AppKit/AppKit.hpp>

#include <condition_variable>
#include <mutex>
#include <string>

class Common;
class VideoView;

class VideoWindow : public NS::Window, public NS::WindowDelegate {
public:
    static VideoWindow *create(CGRect contentRect, NS::Screen *screen, VideoView *view, Common *common);

    // The replaced platform operations.
    void setStyleMask(NS::UInteger mask);
    void setFrame(CGRect frame, bool display);
    CGRect constrainFrameRect(CGRect frame, NS::Screen *screen) override;
    void toggleFullScreen();

    void setOnTop(bool state, int level);
    void setOnAllWorkspaces(bool state);
    void setMinimized(bool state);
    void setMaximized(bool state);
    void startDragging();
    void updateFrame(CGRect rect, NS::Screen *screen);
    void updateSize(CGSize size);
    static CGRect absolutePosition(CGRect rect, NS::Screen *screen);
    CGRect centeredContentSize(CGRect frame, CGSize size) const;
    static CGRect aspectFit(CGRect rect, CGRect container);
    CGRect calculateWindowPosition(NS::Screen *target, bool withoutBounds);
    void setWindowScale(double scale);
    void addWindowScale(double scale);
    void setNormalWindowSize() { setWindowScale(1.0); }
    void setHalfWindowSize() { setWindowScale(0.5); }
    void setDoubleWindowSize() { setWindowScale(2.0); }
    // The menu's window actions (the sizes above, close, minimise, zoom).
    bool tryToPerform(const std::string &action) override;

    bool keepAspect() const { return keepAspect_; }
    void setKeepAspect(bool keep);
    bool border() const { return border_; }
    void setBorder(bool border);
    bool isInFullscreen() const { return isInFullscreen_; }
    bool isAnimating();
    void setAnimating(bool animating);
    bool isMoving() const { return isMoving_; }
    void setMoving(bool moving) { isMoving_ = moving; }
    CGRect unfsContentFrame() const { return unfsContentFrame_; }
    NS::UInteger previousStyleMask() const { return previousStyleMask_; }
    NS::Screen *targetScreen() const { return targetScreen_; }
    void setTargetScreen(NS::Screen *s) { targetScreen_ = s; }
    NS::Screen *unfScreen() const { return unfScreen_; }
    Common *common() const { return common_; }

    // Fullscreen transitions.
    void setToFullScreen();
    void setToWindow();
    void endAnimation(CGRect frame = CGRect{});
    void waitForAnimation();
    double getFsAnimationDuration(double proposed) const;

    // Delegate events.
    void windowDidChangeScreen() override;
    void windowDidResize() override;
    void windowWillMove() override { isMoving_ = true; }
    void windowDidMove() override;
    void windowDidMiniaturize() override;
    void windowDidDeminiaturize() override;
    void windowDidChangeOcclusionState() override;
    void windowDidBecomeKey() override;
    void windowDidResignKey() override;
    void windowDidBecomeMain() override;
    bool windowShouldClose() override;
    void windowWillStartLiveResize();
    void windowDidEndLiveResize();
    bool customWindowsToEnterFullScreen() override { return true; }
    bool customWindowsToExitFullScreen() override { return true; }
    void startCustomAnimationToEnterFullScreen(double duration) override;
    void startCustomAnimationToExitFullScreen(double duration) override;
    void windowDidEnterFullScreen() override;
    void windowDidExitFullScreen() override;
    void windowDidFailToEnterFullScreen() override;
    void windowDidFailToExitFullScreen() override;

private:
    VideoWindow(CGRect frame, Common *common);
    void rememberContentFrame();
    void writeFullscreenOption();

    Common *common_;
    VideoView *videoView_ = nullptr;
    NS::Screen *targetScreen_ = nullptr, *previousScreen_ = nullptr, *currentScreen_ = nullptr;
    NS::Screen *unfScreen_ = nullptr;
    CGRect unfsContentFrame_{{0, 0}, {160, 90}};
    bool isInFullscreen_ = false;
    bool isMoving_ = false;
    bool inLiveResize_ = false;
    NS::UInteger previousStyleMask_ = 15;
    bool isAnimating_ = false;
    std::mutex animationLock_;
    std::condition_variable animationDone_;
    bool keepAspect_ = true;
    bool border_ = true;
};
