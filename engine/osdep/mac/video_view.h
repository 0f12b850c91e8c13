// The content view of the video window: carries the OpenGL layer, turns
// pointer, wheel, pinch and drop input into player input through the
// input helper, keeps the last mouse-down event for window drags, shows
// the title bar on movement and decides whether the cursor may hide.
#pragma once

#include <AppKit/AppKit.hpp>

#include <string>
#include <vector>

class Common;
class VideoWindow;

class VideoView : public NS::View {
public:
    static VideoView *create(CGRect frame, Common *common);
    const char *className() const override { return "VideoView"; }
    bool isFlipped() const override { return true; }
    bool acceptsFirstMouse(NS::Event *) override { return true; }

    void updateTrackingAreas() override;
    NS::DragOperation draggingEntered(const NS::DraggingInfo &info) override;
    bool performDragOperation(const NS::DraggingInfo &info) override;
    void mouseEntered(NS::Event *event) override;
    void mouseExited(NS::Event *event) override;
    void mouseMoved(NS::Event *event) override;
    void mouseDragged(NS::Event *event) override;
    void mouseDown(NS::Event *event) override;
    void mouseUp(NS::Event *event) override;
    void rightMouseDown(NS::Event *event) override;
    void rightMouseUp(NS::Event *event) override;
    void otherMouseDown(NS::Event *event) override;
    void otherMouseUp(NS::Event *event) override;
    void scrollWheel(NS::Event *event) override;
    void magnifyWithEvent(NS::Event *event) override;

    NS::Event *lastMouseDownEvent() const { return lastMouseDown_; }
    bool hasMouseDown() const { return hasMouseDown_; }
    NS::TrackingArea *tracker() const { return tracker_; }
    bool canHideCursor() const;
    // Whether the pointer is over the part of the view where the video
    // shows (the title-bar strip and the menu bar excluded).
    bool containsMouseLocation() const;

    // The items a dropped text names: web addresses as they are, paths
    // with a leading "~" expanded to `home`, other pieces dropped.
    static std::vector<std::string> droppedItems(const std::string &text, const std::string &home);
    // The items a drag carries: its URLs when it has any (none when they
    // cannot be read), else the items of its text.
    static std::vector<std::string> draggedItems(const NS::DraggingInfo &info, const std::string &home);

private:
    VideoView(CGRect frame, Common *common) : NS::View(frame), common_(common) {}
    ~VideoView() override;
    NS::Window *hostWindow() const;
    VideoWindow *videoWindow() const;
    void signalMouseMovement(NS::Event *event);
    void pressed(NS::Event *event);
    void released(NS::Event *event);

    Common *common_;
    NS::TrackingArea *tracker_ = nullptr; // retained
    bool hasMouseDown_ = false;
    NS::Event *lastMouseDown_ = nullptr; // retained
};
