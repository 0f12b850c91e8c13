// The content view of the video window: carries the OpenGL layer, keeps
// the last mouse-down event for window drags, turns dropped text into the
// items to open and decides whether the cursor may hide.
#pragma once

#include <AppKit/AppKit.hpp>

#include <string>
#include <vector>

class Common;

class VideoView : public NS::View {
public:
    static VideoView *create(CGRect frame, Common *common);
    const char *className() const override { return "VideoView"; }
    bool isFlipped() const override { return true; }
    bool acceptsFirstMouse(NS::Event *) override { return true; }
    void mouseDown(NS::Event *event) override;

    NS::Event *lastMouseDownEvent() const { return lastMouseDown_; }
    bool hasMouseDown() const { return hasMouseDown_; }
    bool canHideCursor() const;

    // The items a dropped text names: web addresses as they are, paths
    // with a leading "~" expanded to `home`, other pieces dropped.
    static std::vector<std::string> droppedItems(const std::string &text, const std::string &home);

private:
    VideoView(CGRect frame, Common *common) : NS::View(frame), common_(common) {}
    ~VideoView() override;
    Common *common_;
    bool hasMouseDown_ = false;
    NS::Event *lastMouseDown_ = nullptr; // retained
};
