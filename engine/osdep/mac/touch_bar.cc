// Touch-bar items, their updates and the time texts.
#include "osdep/mac/touch_bar.h"

#include <math.h>

#include "osdep/mac/app_hub.h"
#include "osdep/mac/playback_events.h"

#ifndef QOV_ENGINE_IDENTIFIER
#define QOV_ENGINE_IDENTIFIER "qov"
#endif

namespace qv_mac {

namespace {

NS::Image *blankImage() { return NS::Image::createWithPixels(1, 1, std::vector<uint8_t>(4, 0)); }

// The named system image (retained), or a blank one.
NS::Image *systemImage(const char *name)
{
    NS::Image *image = name ? NS::imageNamed(name) : nullptr;
    return image ? image->retain() : blankImage();
}

const std::string seekBar = ".seekbar", play = ".play", nextItem = ".nextItem", previousItem = ".previousItem",
                  nextChapter = ".nextChapter", previousChapter = ".previousChapter", cycleAudio = ".cycleAudio",
                  cycleSubtitle = ".cycleSubtitle", currentPosition = ".currentPosition", timeLeft = ".timeLeft";

}  // namespace

std::string touchBarCustomId() { return QOV_ENGINE_IDENTIFIER ".touchbar"; }

NS::TouchBarItemIdentifier touchBarItem(const std::string &suffix) { return touchBarCustomId() + suffix; }

TouchBar::TouchBar(AppHub *hub) : appHub(hub)
{
    fillConfigs();
    setDelegate(this);
    setCustomizationIdentifier(touchBarCustomId());
    setDefaultItemIdentifiers({touchBarItem(play), touchBarItem(previousItem), touchBarItem(nextItem),
                               touchBarItem(seekBar)});
    std::vector<NS::TouchBarItemIdentifier> allowed;
    for (const std::string *s : {&play, &seekBar, &previousItem, &nextItem, &previousChapter, &nextChapter,
                                 &cycleAudio, &cycleSubtitle, &currentPosition, &timeLeft})
        allowed.push_back(touchBarItem(*s));
    setCustomizationAllowedItemIdentifiers(allowed);
    observers.push_back(observeVisible([this](bool visible) { changed(visible); }));
    if (EventHelper *e = event()) {
        e->subscribe(this, Event{.name = "duration", .format = QOV_FORMAT_DOUBLE});
        e->subscribe(this, Event{.name = "time-pos", .format = QOV_FORMAT_DOUBLE});
        e->subscribe(this, Event{.name = "speed", .format = QOV_FORMAT_DOUBLE});
        e->subscribe(this, Event{.name = "pause", .format = QOV_FORMAT_FLAG});
        e->subscribe(this, Event{.name = "QOV_EVENT_END_FILE"});
    }
}

TouchBar::~TouchBar()
{
    for (NS::KeyValueObservation *o : observers)
        o->release();
    for (auto &[id, c] : configs) {
        for (NS::Object *o : {(NS::Object *)c.constraint, (NS::Object *)c.image, (NS::Object *)c.imageAlt})
            if (o)
                o->release();
    }
}

void TouchBar::fillConfigs()
{
    auto button = [this](Config &c) -> NS::View * {
        return NS::Button::create(c.image, [this](NS::Control *b) { buttonAction(b); });
    };
    auto text = [](Config &) -> NS::View * {
        NS::TextField *t = NS::TextField::createLabel("0:00");
        t->setAlignment(NS::TextAlignmentCenter);
        return t;
    };
    auto slider = [this](Config &) -> NS::View * {
        NS::Slider *s = NS::Slider::create([this](NS::Control *c) { seekbarChanged(c); });
        s->setMinValue(0);
        s->setMaxValue(100);
        return s;
    };
    struct Row {
        const std::string &suffix;
        const char *name, *command, *image, *imageAlt;
        std::function<NS::View *(Config &)> handler;
    };
    const Row rows[] = {
        {seekBar, "Seek Bar", "seek %f absolute-percent", nullptr, nullptr, slider},
        {currentPosition, "Current Position", "", nullptr, nullptr, text},
        {timeLeft, "Time Left", "", nullptr, nullptr, text},
        {play, "Play Button", "cycle pause", NS::ImageNameTouchBarPauseTemplate, NS::ImageNameTouchBarPlayTemplate,
         button},
        {previousItem, "Previous Playlist Item", "playlist-prev", NS::ImageNameTouchBarGoBackTemplate, nullptr, button},
        {nextItem, "Next Playlist Item", "playlist-next", NS::ImageNameTouchBarGoForwardTemplate, nullptr, button},
        {previousChapter, "Previous Chapter", "add chapter -1", NS::ImageNameTouchBarSkipBackTemplate, nullptr, button},
        {nextChapter, "Next Chapter", "add chapter 1", NS::ImageNameTouchBarSkipAheadTemplate, nullptr, button},
        {cycleAudio, "Cycle Audio", "cycle audio", NS::ImageNameTouchBarAudioInputTemplate, nullptr, button},
        {cycleSubtitle, "Cycle Subtitle", "cycle sub", NS::ImageNameTouchBarComposeTemplate, nullptr, button},
    };
    for (const Row &r : rows) {
        configs[touchBarItem(r.suffix)] = Config{.name = r.name, .command = r.command, .image = systemImage(r.image),
                                                 .imageAlt = systemImage(r.imageAlt), .handler = r.handler};
    }
}

EventHelper *TouchBar::event() { return appHub->event.get(); }

InputHelper *TouchBar::input() { return appHub->input.get(); }

NS::CustomTouchBarItem *TouchBar::makeItemForIdentifier(NS::TouchBar *, const NS::TouchBarItemIdentifier &identifier)
{
    auto it = configs.find(identifier);
    if (it == configs.end())
        return nullptr;
    Config &c = it->second;
    NS::CustomTouchBarItem *item = NS::CustomTouchBarItem::create(identifier);
    NS::View *view = c.handler(c);
    item->setView(view);
    view->release();
    item->setCustomizationLabel(c.name);
    c.item = item;
    observers.push_back(item->observeVisible([this](bool visible) { changed(visible); }));
    return item;
}

void TouchBar::changed(std::optional<bool> visibility)
{
    if (visibility.value_or(false)) {
        updateTouchBarTimeItems();
        updatePlayButton();
    }
}

void TouchBar::updateTouchBarTimeItems()
{
    if (!isVisible())
        return;
    updateSlider();
    updateTimeLeft();
    updateCurrentPosition();
}

template <typename T>
T *TouchBar::visibleControl(const NS::TouchBarItemIdentifier &identifier)
{
    auto it = configs.find(identifier);
    if (it == configs.end() || !it->second.item || !it->second.item->isVisible())
        return nullptr;
    return dynamic_cast<T *>(it->second.item->view());
}

void TouchBar::updateSlider()
{
    NS::Slider *slider = visibleControl<NS::Slider>(touchBarItem(seekBar));
    if (!slider)
        return;
    slider->setEnabled(duration_ > 0);
    if (!slider->isHighlighted())
        slider->setDoubleValue(slider->isEnabled() ? position_ / duration_ * 100 : 0);
}

void TouchBar::updateTimeLeft()
{
    const NS::TouchBarItemIdentifier id = touchBarItem(timeLeft);
    NS::TextField *label = visibleControl<NS::TextField>(id);
    if (!label)
        return;
    removeConstraintFor(id);
    std::string text;
    if (duration_ > 0) {
        double left = floor(duration_) - floor(position_);
        if (!isfinite(left))
            return;
        text = "-" + format(left);
    }
    label->setStringValue(text);
    if (!text.empty())
        applyConstraintFrom("-" + format(floor(duration_)), id);
}

void TouchBar::updateCurrentPosition()
{
    const NS::TouchBarItemIdentifier id = touchBarItem(currentPosition);
    NS::TextField *label = visibleControl<NS::TextField>(id);
    if (!label || !isfinite(position_))
        return;
    label->setStringValue(format(floor(position_)));
    removeConstraintFor(id);
    applyConstraintFrom(format(floor(duration_ > 0 ? duration_ : position_)), id);
}

void TouchBar::updatePlayButton()
{
    if (!isVisible())
        return;
    const NS::TouchBarItemIdentifier id = touchBarItem(play);
    NS::Button *button = visibleControl<NS::Button>(id);
    if (button)
        button->setImage(isPaused_ ? configs[id].imageAlt : configs[id].image);
}

void TouchBar::buttonAction(NS::Control *button)
{
    std::optional<NS::TouchBarItemIdentifier> id = getIdentifierFrom(button);
    if (id)
        input()->command(configs[*id].command);
}

void TouchBar::seekbarChanged(NS::Control *control)
{
    std::optional<NS::TouchBarItemIdentifier> id = getIdentifierFrom(control);
    NS::Slider *slider = dynamic_cast<NS::Slider *>(control);
    if (!id || !slider)
        return;
    char text[128];
    snprintf(text, sizeof(text), configs[*id].command.c_str(), slider->doubleValue());
    input()->command(text);
}

std::string TouchBar::format(double time)
{
    if (!isfinite(time))
        return "0:00";
    long long t = (long long)time;
    bool negative = t < 0;
    long long a = negative ? -t : t;
    char buf[64];
    if (a > 3599)
        snprintf(buf, sizeof(buf), "%s%lld:%02lld:%02lld", negative ? "-" : "", a / 3600, a / 60 % 60, a % 60);
    else
        snprintf(buf, sizeof(buf), "%s%lld:%02lld", negative ? "-" : "", a / 60, a % 60);
    return buf;
}

void TouchBar::removeConstraintFor(const NS::TouchBarItemIdentifier &identifier)
{
    Config &c = configs[identifier];
    NS::TextField *label = c.item ? dynamic_cast<NS::TextField *>(c.item->view()) : nullptr;
    if (label && c.constraint)
        label->removeConstraint(c.constraint);
}

void TouchBar::applyConstraintFrom(const std::string &text, const NS::TouchBarItemIdentifier &identifier)
{
    Config &c = configs[identifier];
    NS::TextField *label = c.item ? dynamic_cast<NS::TextField *>(c.item->view()) : nullptr;
    if (!label)
        return;
    std::string templ = text;
    for (char &ch : templ)
        if (ch >= '0' && ch <= '9')
            ch = '0';
    NS::TextField *measure = NS::TextField::createLabel(templ);
    double width = ceil(measure->fittingWidth());
    measure->release();
    NS::LayoutConstraint *constraint = NS::LayoutConstraint::create(width, 1.1);
    label->addConstraint(constraint);
    if (c.constraint)
        c.constraint->release();
    c.constraint = constraint;
}

std::optional<NS::TouchBarItemIdentifier> TouchBar::getIdentifierFrom(const NS::View *view)
{
    for (auto &[id, c] : configs)
        if (c.item && c.item->view() == view)
            return id;
    return std::nullopt;
}

void TouchBar::handle(const Event &event)
{
    if (event.name == "QOV_EVENT_END_FILE") {
        setPosition(0);
        setDuration(0);
        return;
    }
    applyPlaybackEvent(*this, event);
}

}  // namespace qv_mac
