// The windowed OpenGL back end controller.
#include "osdep/mac/vadidoz.h"

#include <CoreGraphics/CGColorSpace.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <string>

#include "common/msg.h"
#include "options/options.h"
#include "osdep/mac/app_hub.h"
#include "osdep/mac/gl_layer.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/option_helper.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "player/client.h"
#include "video/out/vo.h"

namespace {

struct Call {
    VadidOZ *self;
    vo *v;
};

void runOnMain(VadidOZ *self, vo *v, void (*work)(void *), bool wait)
{
    Call *call = new Call{self, v};
    if (wait) {
        dispatch_sync_f(dispatch_get_main_queue(), call, work);
        delete call;
    } else {
        dispatch_async_f(dispatch_get_main_queue(), call, [](void *p) { delete static_cast<Call *>(p); });
    }
}

// The player's events reach the controller on the main queue; the
// shutdown event ends the back end.
void drainEvents(void *context)
{
    auto *self = static_cast<VadidOZ *>(context);
    qov_handle *h = self->libqov()->qov();
    while (h) {
        qov_event *e = qov_wait_event(h, 0);
        if (!e || e->event_id == QOV_EVENT_NONE)
            break;
        if (e->event_id == QOV_EVENT_SHUTDOWN) {
            self->shutdown();
            break;
        }
    }
}

void onWakeup(void *context) { dispatch_async_f(dispatch_get_main_queue(), context, drainEvents); }

} // namespace

VadidOZ::VadidOZ(qov_handle *handle)
    : Common(qv_log_new(handle, qv_client_get_log(handle), "vadidoz")), libqov_(handle, log_)
{
    option_ = new qv_mac::OptionHelper(handle, qv_client_get_global(handle));
    layer_ = GLLayer::create(this);
    qov_set_wakeup_callback(handle, onWakeup, this);
    onWakeup(this);
}

int VadidOZ::controlCallback(vo *v, void *context, int *events, uint32_t request, void *data)
{
    auto *self = static_cast<VadidOZ *>(context);
    if (!v || !events) {
        QV_WARN(self->log(), "Unexpected nil value in Control Callback\n");
        return 0;
    }
    return self->control(v, events, request, data);
}

int VadidOZ::control(vo *v, int *events, uint32_t request, void *data)
{
    switch (request) {
    case VO_CTRL_PREINIT:
        runOnMain(this, v, [](void *p) { static_cast<Call *>(p)->self->preinit(static_cast<Call *>(p)->v); }, true);
        applyWindowGeometry(v);
        return 1;
    case VO_CTRL_UNINIT:
        dispatch_async_f(dispatch_get_main_queue(), this, [](void *p) { static_cast<VadidOZ *>(p)->uninit(); });
        return 1;
    case VO_CTRL_RECONFIG:
        reconfig(v);
        applyWindowGeometry(v);
        return 1;
    }
    return Common::control(v, events, request, data);
}

void VadidOZ::preinit(vo *v)
{
    setVo(v);
    delete input_;
    input_ = new qv_mac::InputHelper(reinterpret_cast<qv_input_ctx *>(v->input_ctx),
                                     qv_mac::AppHub::shared()->option.get());
    if (backendState_ != State::uninitialized)
        return;
    backendState_ = State::needsInit;
    if (!layer_) {
        QV_ERR(log_, "Something went wrong, no GLLayer was initialized\n");
        exit(1);
    }
    initView(v, layer_);
    initMisc(v);
}

void VadidOZ::reconfig(vo *v)
{
    setVo(v);
    if (backendState_ == State::needsInit) {
        runOnMain(this, v, [](void *p) { static_cast<Call *>(p)->self->initBackend(static_cast<Call *>(p)->v); },
                  true);
    } else if (voOpts().auto_window_resize) {
        Call *call = new Call{this, v};
        dispatch_async_f(dispatch_get_main_queue(), call, [](void *p) {
            auto *c = static_cast<Call *>(p);
            c->self->updateWindowSize(c->v);
            c->self->layer()->update(true);
            if (c->self->voOpts().focus_on == 2)
                NS::Application::sharedApplication()->activateIgnoringOtherApps(true);
            delete c;
        });
    }
}

void VadidOZ::initBackend(vo *v)
{
    NS::RunningApplication *previous = getActiveApp();
    initApp();
    initWindow(v, previous);
    updateICCProfile();
    initWindowState();
    backendState_ = State::initialized;
}

void VadidOZ::updateWindowSize(vo *v)
{
    NS::Screen *screen = getTargetScreen(false);
    if (!screen)
        screen = NS::Screen::mainScreen();
    if (!screen || !window_) {
        QV_WARN(log_, "Couldn't update Window size, no Screen available\n");
        return;
    }
    Geometry g = getWindowGeometry(screen, v);
    if (!window_->isVisible() && !window_->isMiniaturized() && !NS::Application::sharedApplication()->isHidden()) {
        window_->makeKeyWindow();
        window_->orderFront();
    }
    layer_->atomicDrawingStart();
    window_->updateSize(g.rect.size);
}

double VadidOZ::windowBackingScale() const { return window_ ? window_->backingScaleFactor() : 1.0; }

void VadidOZ::updateICCProfile()
{
    NS::Screen *screen = window_ ? window_->screen() : nullptr;
    if (!screen) {
        QV_WARN(log_, "Couldn't update ICC Profile, no color space available\n");
        return;
    }
    std::vector<uint8_t> icc = screen->iccProfileData();
    libqov_.setRenderICCProfile(&icc);
    const ColorSpace space = getColorSpace();
    layer_->setColorSpaceName(space.name);
    layer_->setWantsExtendedDynamicRangeContent(space.wideGamut);
}

namespace {

// The output colour spaces by "cocoa-cb-output-csp" value, from 0.
struct NamedSpace {
    const CFStringRef *name;
    bool wideGamut;
};
const NamedSpace outputSpaces[] = {
    {&kCGColorSpaceDisplayP3, true},       {&kCGColorSpaceDisplayP3_HLG, true},
    {&kCGColorSpaceDisplayP3_PQ, true},    {&kCGColorSpaceLinearDisplayP3, true},
    {&kCGColorSpaceDCIP3, true},           {&kCGColorSpaceITUR_2020, true},
    {&kCGColorSpaceLinearITUR_2020, true}, {&kCGColorSpaceITUR_2100_HLG, true},
    {&kCGColorSpaceITUR_2100_PQ, true},    {&kCGColorSpaceITUR_709, false},
    {&kCGColorSpaceSRGB, false},           {&kCGColorSpaceLinearSRGB, false},
    {&kCGColorSpaceGenericRGBLinear, false}, {&kCGColorSpaceAdobeRGB1998, false},
};

std::string spaceName(CGColorSpaceRef space)
{
    CFStringRef name = space ? CGColorSpaceCopyName(space) : nullptr;
    if (!name)
        return "";
    char buf[128] = "";
    CFStringGetCString(name, buf, sizeof buf, kCFStringEncodingUTF8);
    CFRelease(name);
    return buf;
}

} // namespace

// The screen's own space is device RGB here and has no name.
VadidOZ::ColorSpace VadidOZ::getColorSpace()
{
    if (!window_ || !window_->screen()) {
        QV_WARN(log_, "Couldn't retrieve ICC Profile, no color space available\n");
        return {false, ""};
    }
    const int csp = outputCsp();
    if (csp == -1)
        return {false, ""};
    if (csp < 0 || csp >= int(std::size(outputSpaces))) {
        QV_WARN(log_, "Couldn't retrieve configured color space, falling back to auto\n");
        return {false, ""};
    }
    CGColorSpaceRef space = CGColorSpaceCreateWithName(*outputSpaces[csp].name);
    const std::string name = spaceName(space);
    CGColorSpaceRelease(space);
    return {outputSpaces[csp].wideGamut, name};
}

int VadidOZ::displayLinkCallback()
{
    libqov_.reportRenderFlip();
    return 0;
}

void VadidOZ::windowDidEndAnimation()
{
    layer_->update();
    checkShutdown();
}

void VadidOZ::windowSetToFullScreen() { layer_->update(true); }
void VadidOZ::windowSetToWindow() { layer_->update(true); }
void VadidOZ::windowDidUpdateFrame() { layer_->update(true); }
void VadidOZ::windowDidChangeScreen() { layer_->update(true); }
void VadidOZ::windowDidChangeOcclusionState() { layer_->update(true); }
void VadidOZ::windowDidChangeScreenProfile() { layer_->setNeedsICCUpdate(true); }
void VadidOZ::windowDidChangeBackingProperties() { layer_->setContentsScale(windowBackingScale()); }
void VadidOZ::windowWillStartLiveResize() { layer_->setInLiveResize(true); }
void VadidOZ::windowDidEndLiveResize() { layer_->setInLiveResize(false); }

// Written through the option helper's own cache, so that its change
// polling does not report the window's own writes back.
void VadidOZ::writeOption(const char *name, bool value)
{
    if (!option_)
        return;
    std::lock_guard<std::mutex> g(optionLock_);
    if (strcmp(name, "fullscreen") == 0)
        option_->setOption_fullscreen(value);
    else if (strcmp(name, "window-minimized") == 0)
        option_->setOption_minimized(value);
    else if (strcmp(name, "window-maximized") == 0)
        option_->setOption_maximized(value);
}

void VadidOZ::uninit()
{
    setVo(nullptr);
    if (window_) {
        window_->orderOut();
        window_->close();
    }
}

void VadidOZ::shutdown()
{
    const bool animating = window_ && window_->isAnimating();
    isShuttingDown_ = animating || (window_ && window_->isInFullscreen() && voOpts().native_fs);
    if (window_ && window_->isInFullscreen() && !animating)
        window_->close();
    if (isShuttingDown_)
        return;
    uninit();
    uninitCommon();
    layer_->lockCglContext();
    // The option caches belong to the client handle that goes now.
    delete option_;
    option_ = nullptr;
    libqov_.uninit();
    layer_->unlockCglContext();
}

void VadidOZ::checkShutdown()
{
    if (isShuttingDown_)
        shutdown();
}
