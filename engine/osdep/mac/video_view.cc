// The video view.
#include "osdep/mac/video_view.h"

#include <AppKit/NSEvent.hpp>
#include <AppKit/NSMenu.hpp>
#include <AppKit/NSPasteboard.hpp>
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "input/keycodes.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_window.h"

namespace {

// Pointer entering and leaving, moves and drags, in every state.
constexpr NS::UInteger kTrackingOptions = NS::TrackingMouseEnteredAndExited | NS::TrackingMouseMoved |
                                          NS::TrackingActiveAlways | NS::TrackingEnabledDuringMouseDrag;

bool has(const std::vector<std::string> &types, const char *type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// A rectangle of window base coordinates in the view's, as the smallest
// rectangle around its converted corners.
CGRect windowRectInView(const NS::View *view, CGRect r)
{
    const CGPoint a = view->convertPointFromView(r.origin, nullptr);
    const CGPoint b = view->convertPointFromView({r.origin.x + r.size.width, r.origin.y + r.size.height}, nullptr);
    return CGRect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {fabs(b.x - a.x), fabs(b.y - a.y)}};
}

bool contains(CGRect r, CGPoint p)
{
    return r.size.width > 0 && r.size.height > 0 && p.x >= r.origin.x && p.y >= r.origin.y &&
           p.x < r.origin.x + r.size.width && p.y < r.origin.y + r.size.height;
}

std::string home()
{
    const char *h = getenv("HOME");
    return h ? h : "";
}

} // namespace

VideoView *VideoView::create(CGRect frame, Common *common)
{
    auto *v = new VideoView(frame, common);
    v->setAutoresizingMask(NS::ViewWidthSizable | NS::ViewHeightSizable);
    v->registerForDraggedTypes({NS::PasteboardTypeFileURL, NS::PasteboardTypeURL, NS::PasteboardTypeString});
    return v;
}

VideoView::~VideoView()
{
    if (lastMouseDown_)
        lastMouseDown_->release();
    if (tracker_)
        tracker_->release();
}

NS::Window *VideoView::hostWindow() const
{
    for (const NS::View *v = this; v; v = v->superview())
        if (NS::Window *w = v->window())
            return w;
    return nullptr;
}

VideoWindow *VideoView::videoWindow() const { return common_ ? common_->window() : nullptr; }

void VideoView::updateTrackingAreas()
{
    if (tracker_) {
        removeTrackingArea(tracker_);
        tracker_->release();
    }
    tracker_ = NS::TrackingArea::create(bounds(), kTrackingOptions, this);
    addTrackingArea(tracker_);
    qv_mac::InputHelper *input = common_ ? common_->input() : nullptr;
    if (input && containsMouseLocation())
        input->put(QV_KEY_MOUSE_LEAVE);
}

NS::DragOperation VideoView::draggingEntered(const NS::DraggingInfo &info)
{
    for (const char *type : {NS::PasteboardTypeFileURL, NS::PasteboardTypeURL, NS::PasteboardTypeString})
        if (has(info.types, type))
            return NS::DragOperationCopy;
    return NS::DragOperationNone;
}

std::vector<std::string> VideoView::draggedItems(const NS::DraggingInfo &info, const std::string &home)
{
    if (has(info.types, NS::PasteboardTypeFileURL) || has(info.types, NS::PasteboardTypeURL))
        return info.urls ? *info.urls : std::vector<std::string>{};
    if (has(info.types, NS::PasteboardTypeString) && info.string)
        return droppedItems(*info.string, home);
    return {};
}

bool VideoView::performDragOperation(const NS::DraggingInfo &info)
{
    std::vector<std::string> items = draggedItems(info, home());
    if (items.empty())
        return false;
    if (qv_mac::InputHelper *input = common_ ? common_->input() : nullptr)
        input->open(items);
    return true;
}

void VideoView::mouseEntered(NS::Event *)
{
    qv_mac::InputHelper *input = common_ ? common_->input() : nullptr;
    if (input && input->mouseEnabled())
        input->put(QV_KEY_MOUSE_ENTER);
    if (common_)
        common_->updateCursorVisibility();
}

void VideoView::mouseExited(NS::Event *)
{
    qv_mac::InputHelper *input = common_ ? common_->input() : nullptr;
    if (input && input->mouseEnabled())
        input->put(QV_KEY_MOUSE_LEAVE);
    if (common_ && common_->titleBar())
        common_->titleBar()->hide();
    if (common_)
        common_->setCursorVisibility(true);
}

void VideoView::mouseMoved(NS::Event *event)
{
    signalMouseMovement(event);
    if (common_ && common_->titleBar())
        common_->titleBar()->show();
}

void VideoView::mouseDragged(NS::Event *event) { signalMouseMovement(event); }

// A press of any button: held while it is a single click.
void VideoView::pressed(NS::Event *event)
{
    hasMouseDown_ = event->clickCount() <= 1;
    if (qv_mac::InputHelper *input = common_ ? common_->input() : nullptr)
        input->processMouse(qv_mac::macEventFrom(event));
}

void VideoView::released(NS::Event *event)
{
    hasMouseDown_ = false;
    if (qv_mac::InputHelper *input = common_ ? common_->input() : nullptr)
        input->processMouse(qv_mac::macEventFrom(event));
}

void VideoView::mouseDown(NS::Event *event)
{
    pressed(event);
    event->retain();
    if (lastMouseDown_)
        lastMouseDown_->release();
    lastMouseDown_ = event;
}

void VideoView::mouseUp(NS::Event *event)
{
    hasMouseDown_ = false;
    if (VideoWindow *w = videoWindow())
        w->setMoving(false);
    released(event);
}

void VideoView::rightMouseDown(NS::Event *event) { pressed(event); }
void VideoView::rightMouseUp(NS::Event *event) { released(event); }
void VideoView::otherMouseDown(NS::Event *event) { pressed(event); }
void VideoView::otherMouseUp(NS::Event *event) { released(event); }

void VideoView::scrollWheel(NS::Event *event)
{
    if (qv_mac::InputHelper *input = common_ ? common_->input() : nullptr)
        input->processWheel(qv_mac::macEventFrom(event));
}

// A pinch resizes the window live: it scales by the gesture's amount.
void VideoView::magnifyWithEvent(NS::Event *event)
{
    VideoWindow *w = videoWindow();
    if (!w || !common_)
        return;
    const bool ended = event->phase() == NS::EventPhaseEnded;
    w->setAnimating(!ended);
    if (ended)
        common_->windowDidEndLiveResize();
    else
        common_->windowWillStartLiveResize();
    w->addWindowScale(event->magnification());
}

// The position goes in backing pixels from the view's top left (the view
// is flipped), unless the window is being dragged.
void VideoView::signalMouseMovement(NS::Event *event)
{
    NS::Window *w = hostWindow();
    const CGPoint p = convertPointFromView(event->locationInWindow(), nullptr);
    const double scale = w ? w->backingScaleFactor() : 1;
    if (VideoWindow *vw = videoWindow(); vw && vw->isMoving())
        return;
    if (qv_mac::InputHelper *input = common_ ? common_->input() : nullptr)
        input->setMouse({p.x * scale, p.y * scale});
}

bool VideoView::containsMouseLocation() const
{
    NS::Menu *menu = NS::Application::sharedApplication()->mainMenu();
    double top = menu ? menu->menuBarHeight() : 23;
    NS::Window *w = hostWindow();
    NS::Screen *screen = w ? w->screen() : nullptr;
    if (!screen)
        return false;
    VideoWindow *vw = videoWindow();
    const bool fullscreen = vw && vw->isInFullscreen();
    top = fullscreen && top > 0 ? top + NS::Window::titleBarHeight() + 1 : 0;
    CGRect visible = screen->frame();
    visible.size.height -= top;
    visible.origin = w->convertPointFromScreen(visible.origin);
    const CGRect inView = windowRectInView(this, visible);
    const CGPoint mouse = convertPointFromView(w->convertPointFromScreen(NS::Event::mouseLocation()), nullptr);
    CGRect area = CGRectIntersection(bounds(), inView);
    if (!fullscreen) {
        const double bar = NS::Window::titleBarHeight();
        area.origin.y += bar;
        area.size.height -= bar;
    }
    return contains(area, mouse);
}

bool VideoView::canHideCursor() const
{
    NS::Window *w = hostWindow();
    return w && !hasMouseDown_ && containsMouseLocation() && w->isKeyWindow();
}

namespace {

std::string trimmed(const std::string &s)
{
    const char *space = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(space);
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(space) - a + 1);
}

// A scheme of letters, digits, "+", "-" or "." followed by "://".
bool isUrl(const std::string &s)
{
    const size_t colon = s.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; i++) {
        const char c = s[i];
        if (!(isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return isalpha((unsigned char)s[0]);
}

} // namespace

std::vector<std::string> VideoView::droppedItems(const std::string &text, const std::string &home)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = trimmed(text.substr(start, end - start));
        if (isUrl(piece)) {
            items.push_back(piece);
        } else {
            if (!piece.empty() && piece[0] == '~')
                piece = home + piece.substr(1);
            if (!piece.empty() && piece[0] == '/')
                items.push_back(piece);
        }
        start = end + 1;
    }
    return items;
}
