// The video view.
#include "osdep/mac/video_view.h"

#include <AppKit/NSEvent.hpp>

#include "osdep/mac/standalone_input.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_window.h"

VideoView *VideoView::create(CGRect frame, Common *common)
{
    auto *v = new VideoView(frame, common);
    v->setAutoresizingMask(NS::ViewWidthSizable | NS::ViewHeightSizable);
    return v;
}

VideoView::~VideoView()
{
    if (lastMouseDown_)
        lastMouseDown_->release();
}

void VideoView::mouseDown(NS::Event *event)
{
    hasMouseDown_ = event->clickCount() <= 1;
    event->retain();
    if (lastMouseDown_)
        lastMouseDown_->release();
    lastMouseDown_ = event;
}

bool VideoView::canHideCursor() const
{
    NS::Window *w = window();
    if (!w && superview())
        w = superview()->window();
    return w && !hasMouseDown_ && w->isKeyWindow();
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
