// The windowed OpenGL video back end: answers the render output's control
// requests by creating, configuring and closing the video window, owns the
// OpenGL layer and the render driver, and shuts down with the player.
#pragma once

#include <string>

#include "osdep/mac/libqov_helper.h"
#include "osdep/mac/video_common.h"

class GLLayer;

class VadidOZ : public Common {
public:
    enum class State { uninitialized, needsInit, initialized };

    // Over the client handle "vadidoz", which it owns from now on.
    explicit VadidOZ(qov_handle *handle);

    static int controlCallback(vo *v, void *context, int *events, uint32_t request, void *data);
    int control(vo *v, int *events, uint32_t request, void *data) override;
    void preinit(vo *v);
    void uninit();
    void reconfig(vo *v);
    void initBackend(vo *v);
    void updateWindowSize(vo *v);
    // The layer's colour space for "cocoa-cb-output-csp" (its name; empty:
    // the screen's own) and whether it is a wide-gamut one.
    struct ColorSpace {
        bool wideGamut;
        std::string name;
    };
    ColorSpace getColorSpace();
    void shutdown();
    void checkShutdown();

    int displayLinkCallback() override;
    void updateICCProfile() override;
    void windowDidEndAnimation() override;
    void windowSetToFullScreen() override;
    void windowSetToWindow() override;
    void windowDidUpdateFrame() override;
    void windowDidChangeScreen() override;
    void windowDidChangeScreenProfile() override;
    void windowDidChangeBackingProperties() override;
    void windowWillStartLiveResize() override;
    void windowDidEndLiveResize() override;
    void windowDidChangeOcclusionState() override;
    void writeOption(const char *name, bool value) override;

    LibqovHelper *libqov() { return &libqov_; }
    GLLayer *layer() const { return layer_; }
    State backendState() const { return backendState_; }
    double windowBackingScale() const;
    bool isShuttingDown() const { return isShuttingDown_; }

private:
    LibqovHelper libqov_;
    GLLayer *layer_ = nullptr;
    bool isShuttingDown_ = false;
    State backendState_ = State::uninitialized;
};
