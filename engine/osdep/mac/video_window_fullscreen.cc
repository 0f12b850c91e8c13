// The video window's fullscreen transitions: the platform's own mode with
// the window's animations, or a borderless window over the target screen.
#include <AppKit/NSAnimationContext.hpp>

#include "options/options.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"

double VideoWindow::getFsAnimationDuration(double proposed) const
{
    const int ms = common_->macOpts().fs_animation_duration;
    return ms < 0 ? proposed : ms / 1000.0;
}

void VideoWindow::toggleFullScreen()
{
    if (isAnimating())
        return;
    setAnimating(true);
    targetScreen_ = common_->getTargetScreen(!isInFullscreen_);
    if (!targetScreen_ && !previousScreen_) {
        targetScreen_ = screen();
    } else if (!targetScreen_) {
        targetScreen_ = previousScreen_;
        previousScreen_ = nullptr;
    } else {
        previousScreen_ = screen();
    }
    if (!isInFullscreen_ && contentView()) {
        unfsContentFrame_ = convertRectToScreen(contentView()->frame());
        unfScreen_ = screen();
    }
    if (!isInFullscreen_ && targetScreen_ != screen())
        setFrame(calculateWindowPosition(targetScreen_, false), true);
    // Without a screen to go to the transition ends at once, so the
    // animation flag cannot stay set and block later toggles and a
    // deferred shutdown.
    if (!targetScreen_) {
        endAnimation();
        return;
    }
    if (common_->voOpts().native_fs)
        toggleNativeFullScreen();
    else if (isInFullscreen_)
        setToWindow();
    else
        setToFullScreen();
}

void VideoWindow::startCustomAnimationToEnterFullScreen(double duration)
{
    if (!targetScreen_)
        return;
    if (CA::Layer *layer = videoView_->layer())
        layer->setContentsGravity("resizeAspect");
    if (common_->titleBar())
        common_->titleBar()->hide();
    const CGRect target = targetScreen_->frame();
    const double d = getFsAnimationDuration(duration - 0.05);
    NS::AnimationContext::runAnimationGroup(
        [&](NS::AnimationContext &ctx) {
            ctx.setDuration(d);
            animator()->setFrame(target, true);
        },
        nullptr);
}

void VideoWindow::startCustomAnimationToExitFullScreen(double duration)
{
    NS::Screen *current = screen();
    if (!targetScreen_ || !current)
        return;
    const CGRect newFrame = calculateWindowPosition(targetScreen_, targetScreen_ == current);
    const CGRect intermediate = aspectFit(newFrame, current->frame());
    if (common_->titleBar())
        common_->titleBar()->hide(0);
    const double d = getFsAnimationDuration(duration - 0.05);
    NS::AnimationContext::runAnimationGroup(
        [&](NS::AnimationContext &ctx) {
            ctx.setDuration(0);
            if (CA::Layer *layer = videoView_->layer())
                layer->setContentsGravity("resizeAspectFill");
            animator()->setFrame(intermediate, true);
        },
        [this, newFrame, d] {
            NS::AnimationContext::runAnimationGroup(
                [&](NS::AnimationContext &ctx) {
                    ctx.setDuration(d);
                    setStyleMask(styleMask() & ~NS::UInteger(NS::WindowStyleMaskFullScreen));
                    animator()->setFrame(newFrame, true);
                },
                nullptr);
        });
}

void VideoWindow::writeFullscreenOption() { common_->writeOption("fullscreen", isInFullscreen_); }

void VideoWindow::windowDidEnterFullScreen()
{
    isInFullscreen_ = true;
    writeFullscreenOption();
    common_->updateCursorVisibility();
    endAnimation(frame());
    if (common_->titleBar())
        common_->titleBar()->show();
}

void VideoWindow::windowDidExitFullScreen()
{
    if (!targetScreen_)
        return;
    isInFullscreen_ = false;
    writeFullscreenOption();
    endAnimation(calculateWindowPosition(targetScreen_, targetScreen_ == screen()));
    if (CA::Layer *layer = videoView_->layer())
        layer->setContentsGravity("resizeAspect");
}

void VideoWindow::windowDidFailToEnterFullScreen()
{
    if (!targetScreen_)
        return;
    setFrame(calculateWindowPosition(targetScreen_, targetScreen_ == screen()), true);
    endAnimation();
}

void VideoWindow::windowDidFailToExitFullScreen()
{
    if (!targetScreen_)
        return;
    setFrame(targetScreen_->frame(), true);
    endAnimation();
    if (CA::Layer *layer = videoView_->layer())
        layer->setContentsGravity("resizeAspect");
}

void VideoWindow::endAnimation(CGRect frame)
{
    if (!CGRectIsEmpty(frame) && isAnimating()) {
        NS::AnimationContext::runAnimationGroup(
            [&](NS::AnimationContext &ctx) {
                ctx.setDuration(0.01);
                animator()->setFrame(frame, true);
            },
            nullptr);
    }
    setAnimating(false);
    common_->windowDidEndAnimation();
}

void VideoWindow::waitForAnimation()
{
    std::unique_lock<std::mutex> g(animationLock_);
    animationDone_.wait(g, [this] { return !isAnimating_; });
}

void VideoWindow::setToFullScreen()
{
    if (!targetScreen_)
        return;
    setStyleMask(NS::WindowStyleMaskBorderless);
    if (common_->titleBar())
        common_->titleBar()->hide(0);
    NS::Application::sharedApplication()->setPresentationOptions(NS::ApplicationPresentationAutoHideDock |
                                                                  NS::ApplicationPresentationAutoHideMenuBar);
    setFrame(targetScreen_->frame(), true);
    endAnimation();
    isInFullscreen_ = true;
    writeFullscreenOption();
    common_->windowSetToFullScreen();
}

void VideoWindow::setToWindow()
{
    if (!targetScreen_)
        return;
    setStyleMask(previousStyleMask_);
    if (common_->titleBar())
        common_->titleBar()->hide(0);
    const CGRect newFrame = calculateWindowPosition(targetScreen_, targetScreen_ == screen());
    NS::Application::sharedApplication()->setPresentationOptions(NS::ApplicationPresentationDefault);
    setFrame(newFrame, true);
    endAnimation();
    isInFullscreen_ = false;
    writeFullscreenOption();
    common_->windowSetToWindow();
}
