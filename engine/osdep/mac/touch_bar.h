// The player's touch bar: seek slider, play button, playlist, chapter and
// track buttons, and two time labels. It is its own delegate, follows the
// player through the event helper and sends commands through the input
// helper. Items exist only once the system asks for them.
#pragma once

#include <AppKit/NSTouchBar.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "osdep/mac/event_helper.h"

namespace qv_mac {

class AppHub;
class InputHelper;

// The item identifiers: the engine's identifier, ".touchbar" and a suffix.
std::string touchBarCustomId();
NS::TouchBarItemIdentifier touchBarItem(const std::string &suffix);

class TouchBar : public NS::TouchBar, public NS::TouchBarDelegate, public EventSubscriber {
public:
    struct Config {
        std::string name;
        std::string command;
        NS::CustomTouchBarItem *item = nullptr;   // kept by the bar once made
        NS::LayoutConstraint *constraint = nullptr;  // retained
        NS::Image *image = nullptr;                  // retained
        NS::Image *imageAlt = nullptr;               // retained
        std::function<NS::View *(Config &)> handler;  // one reference for the caller
    };

    explicit TouchBar(AppHub *hub);
    ~TouchBar() override;

    EventHelper *event();
    InputHelper *input();

    std::map<NS::TouchBarItemIdentifier, Config> configs;
    std::vector<NS::KeyValueObservation *> observers;

    bool isPaused() const { return isPaused_; }
    void setPaused(bool v) { isPaused_ = v, updatePlayButton(); }
    double position() const { return position_; }
    void setPosition(double v) { position_ = v, updateTouchBarTimeItems(); }
    double duration() const { return duration_; }
    void setDuration(double v) { duration_ = v, updateTouchBarTimeItems(); }
    double rate() const { return rate_; }
    void setRate(double v) { rate_ = v; }

    NS::CustomTouchBarItem *makeItemForIdentifier(NS::TouchBar *touchBar,
                                                  const NS::TouchBarItemIdentifier &identifier) override;
    void changed(std::optional<bool> visibility);
    void updateTouchBarTimeItems();
    void updateSlider();
    void updateTimeLeft();
    void updateCurrentPosition();
    void updatePlayButton();
    void buttonAction(NS::Control *button);
    void seekbarChanged(NS::Control *slider);
    static std::string format(double time);
    void removeConstraintFor(const NS::TouchBarItemIdentifier &identifier);
    void applyConstraintFrom(const std::string &text, const NS::TouchBarItemIdentifier &identifier);
    std::optional<NS::TouchBarItemIdentifier> getIdentifierFrom(const NS::View *view);
    void handle(const Event &event) override;

private:
    AppHub *appHub;
    bool isPaused_ = false;
    double position_ = 0, duration_ = 0, rate_ = 1.0;
    // The item's control when it exists, shows a T and the item is visible.
    template <typename T>
    T *visibleControl(const NS::TouchBarItemIdentifier &identifier);
    void fillConfigs();
};

}  // namespace qv_mac
