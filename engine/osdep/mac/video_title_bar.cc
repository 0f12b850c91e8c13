// The video window's title bar.
#include "osdep/mac/video_title_bar.h"

#include <AppKit/NSAnimationContext.hpp>
#include <AppKit/NSEvent.hpp>
#include <AppKit/NSWeakWindow.hpp>
#include <Foundation/NSUserDefaults.hpp>
#include <dispatch/dispatch.h>

#include <memory>
#include <string>

#include "osdep/mac/video_common.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"

namespace {

const char *const appearances[] = {
    "", "NSAppearanceNameAqua", "NSAppearanceNameDarkAqua", "NSAppearanceNameVibrantLight",
    "NSAppearanceNameVibrantDark", "NSAppearanceNameAccessibilityHighContrastAqua",
    "NSAppearanceNameAccessibilityHighContrastDarkAqua", "NSAppearanceNameAccessibilityHighContrastVibrantLight",
    "NSAppearanceNameAccessibilityHighContrastVibrantDark",
};

const int materials[] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 15, 17, 18, 21, 22, 2, 1, 8, 9};

} // namespace

const char *TitleBar::appearanceName(int value)
{
    return value > 0 && value < int(std::size(appearances)) ? appearances[value] : "";
}

int TitleBar::materialNumber(int value) { return value >= 0 && value < int(std::size(materials)) ? materials[value] : 3; }

NS::View *TitleBar::systemBar() const
{
    NS::View *close = window_ ? window_->standardWindowButton(NS::WindowCloseButton) : nullptr;
    return close ? close->superview() : nullptr;
}

std::vector<NS::View *> TitleBar::buttons() const
{
    std::vector<NS::View *> found;
    for (NS::WindowButton b : {NS::WindowCloseButton, NS::WindowMiniaturizeButton, NS::WindowZoomButton})
        if (NS::View *button = window_->standardWindowButton(b))
            found.push_back(button);
    return found;
}

namespace {
void setButtonsHidden(const std::vector<NS::View *> &views, bool hidden)
{
    for (NS::View *v : views)
        v->setHidden(hidden);
}
} // namespace

TitleBar *TitleBar::create(CGRect contentFrame, NS::Window *window, Common *common)
{
    const double h = NS::Window::titleBarHeight();
    CGRect frame{{0, contentFrame.size.height - h}, {contentFrame.size.width, h + 1}};
    auto *bar = new TitleBar(frame, window, common);
    setButtonsHidden(bar->buttons(), true);
    bar->setHidden(true);
    if (NS::View *system = bar->systemBar())
        system->setAlphaValue(0);
    bar->setAutoresizingMask(NS::ViewWidthSizable | NS::ViewMinYMargin);
    bar->setWantsLayer(true);
    if (bar->layer())
        bar->layer()->setOpacity(0);
    window->contentView()->addSubview(bar);
    bar->release();
    // A left mouse-up anywhere in the application ends a window move; the
    // monitor stays for the life of the process and outlives the window.
    NS::WeakWindow weak(window);
    NS::Event::addLocalMonitorForEventsMatchingMask(NS::EventMaskLeftMouseUp, [weak](NS::Event *event) {
        if (auto *w = dynamic_cast<VideoWindow *>(weak.get()))
            w->setMoving(false);
        return event;
    });
    window->setTitlebarAppearsTransparent(true);
    window->setStyleMask(window->styleMask() | NS::WindowStyleMaskFullSizeContentView);
    const standalone_mac_opts opts = common->macOpts();
    bar->setAppearance(opts.title_bar_appearance);
    bar->setMaterial(opts.title_bar_material);
    const uint8_t *rgba = opts.title_bar_color;
    bar->setColor(m_color{rgba[0], rgba[1], rgba[2], rgba[3]});
    return bar;
}

void TitleBar::setAppearance(int value) { window_->setAppearanceName(appearanceName(value)); }

void TitleBar::setColor(const m_color &c)
{
    if (!layer())
        return;
    CGColorRef color = CGColorCreateSRGB(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    layer()->setBackgroundColor(color);
    CGColorRelease(color);
}

void TitleBar::setMaterial(int value)
{
    material_ = materialNumber(value);
    followsWindow_ = !(material_ == 1 || material_ == 2 || material_ == 8 || material_ == 9);
}

void TitleBar::mouseUp(NS::Event *event)
{
    if (!event || event->clickCount() <= 1)
        return;
    NS::UserDefaults *defaults = NS::UserDefaults::standardUserDefaults();
    std::string action = defaults->stringForKey("AppleActionOnDoubleClick")
                             .value_or(defaults->boolForKey("AppleMiniaturizeOnDoubleClick") ? "Minimize" : "Maximize");
    if (action == "Minimize")
        window_->miniaturize();
    else if (action == "Maximize")
        window_->zoom();
}

void TitleBar::show()
{
    auto *w = static_cast<VideoWindow *>(window_);
    if (!w->border() && !w->isInFullscreen())
        return;
    const bool overVideo = !w->isInFullscreen() && !w->isAnimating();
    setButtonsHidden(buttons(), false);
    NS::AnimationContext::runAnimationGroup(
        [&](NS::AnimationContext &context) {
            context.setDuration(0.2);
            if (NS::View *system = systemBar())
                system->setAlphaValue(1);
            if (overVideo) {
                setHidden(false);
                if (layer())
                    layer()->setOpacity(1);
            }
        },
        nullptr);
    if (mouseY() > NS::Window::titleBarHeight())
        hideDelayed();
    else
        hideSerial_++;
}

// The mouse position in the view's coordinates (origin at the top); 0
// without a view.
double TitleBar::mouseY() const
{
    NS::View *view = common_->view();
    if (!view)
        return 0;
    const CGPoint p = window_->mouseLocationOutsideOfEventStream();
    return view->frame().size.height - p.y;
}

void TitleBar::hide(double duration)
{
    hideSerial_++;
    auto *w = static_cast<VideoWindow *>(window_);
    if (w->isInFullscreen() && !w->isAnimating()) {
        setHidden(true);
        if (layer())
            layer()->setOpacity(0);
        return;
    }
    retain();
    NS::AnimationContext::runAnimationGroup(
        [&](NS::AnimationContext &context) {
            context.setDuration(duration);
            if (NS::View *system = systemBar())
                system->setAlphaValue(0);
            if (layer())
                layer()->setOpacity(0);
        },
        [this] {
            setButtonsHidden(buttons(), true);
            setHidden(true);
            release();
        });
}

void TitleBar::hideDelayed()
{
    const unsigned serial = ++hideSerial_;
    // The block keeps the bar retained; its reference goes with the block,
    // whether the block runs or the queue drops it unrun.
    retain();
    std::shared_ptr<TitleBar> bar(this, [](TitleBar *b) { b->release(); });
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 500000000), dispatch_get_main_queue(), [bar, serial] {
        if (bar->hideSerial_ == serial)
            bar->hide();
    });
}
