// The video window's geometry, levels, states and delegate events.
#include "osdep/mac/video_window.h"

#include <CoreGraphics/CGWindow.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "common/msg.h"
#include "input/keycodes.h"
#include "options/options.h"
#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_view.h"
#include "video/out/vo.h"

namespace {
constexpr NS::UInteger kWindowedStyle = 15;
}

VideoWindow::VideoWindow(CGRect frame, Common *common) : NS::Window(frame, ""), common_(common) {}

VideoWindow *VideoWindow::create(CGRect contentRect, NS::Screen *screen, VideoView *view, Common *common)
{
    auto *w = new VideoWindow(contentRect, common);
    enter(w);
    w->NS::Window::setStyleMask(kWindowedStyle);
    if (screen != NS::Screen::mainScreen()) {
        const CGRect moved = absolutePosition(contentRect, screen);
        if (moved.origin.x != w->frame().origin.x || moved.origin.y != w->frame().origin.y)
            w->NS::Window::setFrame(moved);
    }
    w->setTitle(common->title().c_str());
    w->setMinSize(CGSize{160, 90});
    w->setCollectionBehavior(NS::WindowCollectionBehaviorFullScreenPrimary);
    w->setIgnoresMouseEvents(common->voOpts().cursor_passthrough);
    w->setDelegate(w);
    w->unfsContentFrame_ = contentRect;
    w->videoView_ = view;
    if (NS::View *content = w->contentView()) {
        content->addSubview(view);
        view->setFrame(content->frame());
        w->unfsContentFrame_ = w->convertRectToScreen(content->frame());
    }
    w->targetScreen_ = w->currentScreen_ = w->unfScreen_ = screen;
    if (MenuBar *menu = standalone_hub_menu()) {
        menu->registerAction("setHalfWindowSize", MenuBar::Type::itemHalfSize);
        menu->registerAction("setNormalWindowSize", MenuBar::Type::itemNormalSize);
        menu->registerAction("setDoubleWindowSize", MenuBar::Type::itemDoubleSize);
        menu->registerAction("performMiniaturize:", MenuBar::Type::itemMinimize);
        menu->registerAction("performZoom:", MenuBar::Type::itemZoom);
    }
    return w;
}

void VideoWindow::setStyleMask(NS::UInteger mask)
{
    const std::string keptTitle = title();
    previousStyleMask_ = styleMask();
    NS::Window::setStyleMask(mask);
    setTitle(keptTitle.c_str());
}

void VideoWindow::setFrame(CGRect frame, bool)
{
    const CGSize min = minSize();
    if (frame.size.width < min.width || frame.size.height < min.height) {
        QV_VERBOSE(common_->log(), "tried to set too small window size: (%g, %g)\n", frame.size.width,
                   frame.size.height);
        return;
    }
    NS::Window::setFrame(frame);
    if (keepAspect_)
        setContentAspectRatio(unfsContentFrame_.size);
}

void VideoWindow::rememberContentFrame()
{
    if (NS::View *content = contentView())
        unfsContentFrame_ = convertRectToScreen(content->frame());
}

void VideoWindow::setKeepAspect(bool keep)
{
    keepAspect_ = keep;
    if (contentView() && !isInFullscreen_)
        rememberContentFrame();
    if (keepAspect_)
        setContentAspectRatio(unfsContentFrame_.size);
    else
        setResizeIncrements(CGSize{1, 1});
}

void VideoWindow::setBorder(bool border)
{
    border_ = border;
    if (!border && common_->titleBar())
        common_->titleBar()->hide();
}

bool VideoWindow::isAnimating()
{
    std::lock_guard<std::mutex> g(animationLock_);
    return isAnimating_;
}

void VideoWindow::setAnimating(bool animating)
{
    std::lock_guard<std::mutex> g(animationLock_);
    isAnimating_ = animating;
    if (!animating)
        animationDone_.notify_all();
}

void VideoWindow::setOnTop(bool state, int level)
{
    if (!state) {
        setLevel(NS::NormalWindowLevel);
        return;
    }
    switch (level) {
    case -1: setLevel(NS::FloatingWindowLevel); break;
    case -2: setLevel(NS::StatusWindowLevel + 1); break;
    case -3: setLevel(CGWindowLevelForKey(kCGDesktopWindowLevelKey)); break;
    default: setLevel(level);
    }
    setCollectionBehavior((collectionBehavior() & ~NS::UInteger(NS::WindowCollectionBehaviorTransient)) |
                          NS::WindowCollectionBehaviorManaged);
}

void VideoWindow::setOnAllWorkspaces(bool state)
{
    const NS::UInteger b = collectionBehavior();
    setCollectionBehavior(state ? b | NS::WindowCollectionBehaviorCanJoinAllSpaces
                                : b & ~NS::UInteger(NS::WindowCollectionBehaviorCanJoinAllSpaces));
}

void VideoWindow::setMinimized(bool state)
{
    if (state == isMiniaturized())
        return;
    state ? miniaturize() : deminiaturize();
}

void VideoWindow::setMaximized(bool state)
{
    if (state != isZoomed())
        zoom();
}

void VideoWindow::startDragging()
{
    NS::Event *event = videoView_ ? videoView_->lastMouseDownEvent() : nullptr;
    if (!event)
        return;
    performWindowDrag(event);
}

CGRect VideoWindow::absolutePosition(CGRect rect, NS::Screen *screen)
{
    if (!screen)
        return rect;
    const CGRect f = screen->frame();
    return CGRect{{rect.origin.x + f.origin.x, rect.origin.y + f.origin.y}, rect.size};
}

void VideoWindow::updateFrame(CGRect rect, NS::Screen *screen)
{
    const CGRect f = frame();
    if (rect.origin.x == f.origin.x && rect.origin.y == f.origin.y && rect.size.width == f.size.width &&
        rect.size.height == f.size.height)
        return;
    unfsContentFrame_ = rect;
    if (isInFullscreen_)
        return;
    setFrame(absolutePosition(frameRectForContentRect(rect, styleMask()), screen), true);
    common_->windowDidUpdateFrame();
}

CGRect VideoWindow::centeredContentSize(CGRect frame, CGSize size) const
{
    CGRect c = contentRectForFrameRect(frame);
    const double dx = (c.size.width - size.width) / 2, dy = (c.size.height - size.height) / 2;
    return CGRect{{c.origin.x + dx, c.origin.y + dy}, size};
}

void VideoWindow::updateSize(CGSize size)
{
    NS::View *content = contentView();
    if (!content)
        return;
    if (content->frame().size.width == size.width && content->frame().size.height == size.height)
        return;
    updateFrame(centeredContentSize(frame(), size), nullptr);
}

CGRect VideoWindow::aspectFit(CGRect rect, CGRect container)
{
    double scale = container.size.width / rect.size.width;
    if (container.size.height < rect.size.height * scale)
        scale = container.size.height / rect.size.height;
    const CGSize s{rect.size.width * scale, rect.size.height * scale};
    return CGRect{{container.origin.x + (container.size.width - s.width) / 2,
                   container.origin.y + (container.size.height - s.height) / 2},
                  s};
}

namespace {

// One axis of the relative position: the origin on the target screen.
double placeAxis(double nfPos, double nfLen, double ufPos, double ufLen, double visLen, double tfPos, double tfLen)
{
    const double low = nfPos - ufPos;
    const double high = ufLen - (nfLen + low);
    const double hidden = ufLen - visLen;
    const bool lowSide = high < 0 || low >= 0;
    const double ratio = hidden == 0 ? 0 : (lowSide ? low : high) / hidden;
    if (lowSide)
        return tfPos + (tfLen - visLen) * ratio;
    return tfPos + tfLen - (tfLen - visLen) * ratio - nfLen;
}

} // namespace

CGRect VideoWindow::calculateWindowPosition(NS::Screen *target, bool withoutBounds)
{
    if (!unfScreen_ || !target)
        return frame();
    const CGRect nf = frameRectForContentRect(unfsContentFrame_, styleMask());
    const CGRect tf = target->frame(), tv = target->visibleFrame(), uf = unfScreen_->frame();
    const CGRect vis = CGRectIntersection(uf, nf);
    double x = placeAxis(nf.origin.x, nf.size.width, uf.origin.x, uf.size.width, vis.size.width, tf.origin.x,
                         tf.size.width);
    double y = placeAxis(nf.origin.y, nf.size.height, uf.origin.y, uf.size.height, vis.size.height, tf.origin.y,
                         tf.size.height);
    const double top = uf.size.height - (nf.size.height + (nf.origin.y - uf.origin.y));
    const double inset = tf.size.height - (tv.origin.y + tv.size.height);
    if (tf.size.height - (nf.size.height + (y - tf.origin.y)) < inset)
        y = y - (top - inset);
    if (!withoutBounds) {
        if (x + nf.size.width > tf.origin.x + tf.size.width)
            x = tf.origin.x + tf.size.width - nf.size.width;
        x = std::max(x, tf.origin.x);
        if (y + nf.size.height > tf.origin.y + tf.size.height)
            y = tf.origin.y + tf.size.height - nf.size.height;
        y = std::max(y, tf.origin.y);
    }
    return CGRect{{x, y}, nf.size};
}

CGRect VideoWindow::constrainFrameRect(CGRect nf, NS::Screen *given)
{
    const bool animating = isAnimating();
    if (animating != isInFullscreen_ || level() == CGWindowLevelForKey(kCGDesktopWindowLevelKey))
        return nf;
    NS::Screen *screen = given ? given : this->screen() ? this->screen() : NS::Screen::mainScreen();
    if (!screen)
        return nf;
    NS::Screen *visibleOf = animating && targetScreen_ ? targetScreen_ : screen;
    const CGRect vf = visibleOf->visibleFrame();
    const CGRect ncf = contentRectForFrameRect(nf);
    const CGRect of = frame();
    if (CGRectGetMaxY(nf) > CGRectGetMaxY(vf))
        nf.origin.y = CGRectGetMaxY(vf) - nf.size.height;
    if (CGRectGetMaxY(ncf) < CGRectGetMinY(vf))
        nf.origin.y = CGRectGetMinY(vf) + CGRectGetMinY(ncf) - CGRectGetMaxY(ncf);
    if (CGRectGetMinX(nf) > CGRectGetMaxX(vf))
        nf.origin.x = CGRectGetMaxX(vf) - nf.size.width;
    if (CGRectGetMaxX(nf) < CGRectGetMinX(vf))
        nf.origin.x = CGRectGetMinX(vf);
    if (nf.size.height < vf.size.height && of.size.height > vf.size.height && !isInFullscreen_)
        nf.origin.y = (vf.size.height - nf.size.height) / 2;
    return nf;
}

namespace {
// The shortest decimal that reads back as the same double, with ".0" for
// whole numbers.
std::string shortestDecimal(double v)
{
    char buf[64];
    for (int precision = 1; precision <= 17; precision++) {
        snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (strtod(buf, nullptr) == v)
            break;
    }
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}
} // namespace

void VideoWindow::setWindowScale(double scale)
{
    if (qv_mac::InputHelper *input = common_->input())
        input->command("set window-scale " + shortestDecimal(scale));
}

void VideoWindow::addWindowScale(double scale)
{
    if (qv_mac::InputHelper *input = common_->input(); input && !isInFullscreen_)
        input->command("add current-window-scale " + shortestDecimal(scale));
}

bool VideoWindow::tryToPerform(const std::string &action)
{
    if (action == "setNormalWindowSize")
        setNormalWindowSize();
    else if (action == "setHalfWindowSize")
        setHalfWindowSize();
    else if (action == "setDoubleWindowSize")
        setDoubleWindowSize();
    else
        return NS::Window::tryToPerform(action);
    return true;
}

void VideoWindow::windowDidChangeScreen()
{
    NS::Screen *s = screen();
    if (!s)
        return;
    if (!isAnimating() && currentScreen_ != s)
        previousScreen_ = s;
    if (currentScreen_ != s) {
        common_->updateDisplaylink();
        common_->windowDidChangeScreen();
    }
    currentScreen_ = s;
}

void VideoWindow::windowWillStartLiveResize()
{
    inLiveResize_ = true;
    common_->windowWillStartLiveResize();
}

void VideoWindow::windowDidEndLiveResize()
{
    inLiveResize_ = false;
    common_->windowDidEndLiveResize();
    common_->writeOption("window-maximized", isZoomed());
    if (!isAnimating() && !isInFullscreen_)
        rememberContentFrame();
}

void VideoWindow::windowDidResize()
{
    if (!isAnimating() && !isInFullscreen_ && !inLiveResize_)
        rememberContentFrame();
    common_->windowDidResize();
}

void VideoWindow::windowDidMove() { common_->writeOption("window-maximized", isZoomed()); }

void VideoWindow::windowDidMiniaturize()
{
    common_->windowDidMiniaturize();
    common_->writeOption("window-minimized", true);
}

void VideoWindow::windowDidDeminiaturize() { common_->writeOption("window-minimized", false); }

void VideoWindow::windowDidChangeOcclusionState()
{
    if (occlusionState() & NS::WindowOcclusionStateVisible) {
        common_->windowDidChangeOcclusionState();
        common_->updateCursorVisibility();
    }
}

void VideoWindow::windowDidResignKey() { common_->setCursorVisibility(true); }
void VideoWindow::windowDidBecomeKey() { common_->updateCursorVisibility(); }
void VideoWindow::windowDidBecomeMain() { common_->windowDidBecomeMain(); }

// The player's key binding for CLOSE_WIN decides; the window stays open.
bool VideoWindow::windowShouldClose()
{
    if (qv_mac::InputHelper *input = common_->input())
        input->put(QV_KEY_CLOSE_WIN);
    return false;
}
