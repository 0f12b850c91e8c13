// The video window's own title bar: a strip over the top of the content
// that shows on mouse movement and hides again, and follows the title-bar
// appearance and material options.
#pragma once

#include <AppKit/AppKit.hpp>

#include <vector>

#include "options/m_option.h"

class Common;

class TitleBar : public NS::View {
public:
    static TitleBar *create(CGRect contentFrame, NS::Window *window, Common *common);
    const char *className() const override { return "TitleBar"; }
    // The appearance name for a "macos-title-bar-appearance" value (empty:
    // the system's) and the material number for a material value.
    static const char *appearanceName(int value);
    static int materialNumber(int value);
    void setAppearance(int value);
    void setMaterial(int value);
    // The bar's background colour; the default (all zero) is transparent.
    void setColor(const m_color &color);
    int material() const { return material_; }
    bool followsWindowState() const { return followsWindow_; }
    // Presses on the bar stay there; a double click performs the system's
    // double-click action ("AppleActionOnDoubleClick").
    void mouseDown(NS::Event *) override {}
    void mouseUp(NS::Event *event);
    void show();
    void hide(double duration = 0.2);
    // Hides after 0.5 seconds unless shown or hidden again before.
    void hideDelayed();
    unsigned pendingHide() const { return hideSerial_; }
    // The system's title bar view (the close button's superview) and the
    // window's close, minimise and zoom buttons, those that exist.
    NS::View *systemBar() const;
    std::vector<NS::View *> buttons() const;

private:
    double mouseY() const;
    TitleBar(CGRect frame, NS::Window *window, Common *common)
        : NS::View(frame), window_(window), common_(common) {}
    NS::Window *window_;
    Common *common_;
    int material_ = 3;
    bool followsWindow_ = true;
    unsigned hideSerial_ = 0;
};
