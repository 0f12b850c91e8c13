// The windowed back end's base: set-up, screens, geometry, display link,
// events, cursor and tear-down.
#include "osdep/mac/video_common.h"

#include <CoreGraphics/CGDisplayConfiguration.h>
#include <stdlib.h>

#include <cmath>

#include "common/msg.h"
#include "options/options.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/mac_extensions.h"
#include "osdep/mac/option_helper.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_view.h"
#include "osdep/mac/video_window.h"
#include "video/out/vo.h"

Common::Common(qv_log *log) : log_(log)
{
    queue_ = dispatch_queue_create(QOV_ENGINE_IDENTIFIER ".queue", DISPATCH_QUEUE_SERIAL);
}

Common::~Common()
{
    // The display link calls back into this object: stopped, then released.
    if (link_) {
        stopDisplaylink();
        CVDisplayLinkRelease(link_);
    }
    dispatch_release(queue_);
    delete idleOpts_;
}

qv_vo_opts Common::defaultVoOpts()
{
    qv_vo_opts o{};
    o.border = true;
    o.screen_id = -1;
    o.fsscreen_id = -1;
    o.keepaspect_window = true;
    o.native_fs = true;
    o.focus_on = 1;
    o.window_scale = 1;
    o.auto_window_resize = true;
    return o;
}

qv_vo_opts Common::voOpts()
{
    static const qv_vo_opts defaults = defaultVoOpts();
    std::lock_guard<std::mutex> g(eventsLock_);
    if (vo_ && vo_->opts)
        return *vo_->opts;
    if (option_ && !idleOpts_)
        return *option_->vo();
    return idleOpts_ ? *idleOpts_ : defaults;
}

void Common::setIdleVoOpts(const qv_vo_opts &opts)
{
    std::lock_guard<std::mutex> g(eventsLock_);
    if (!idleOpts_)
        idleOpts_ = new qv_vo_opts;
    *idleOpts_ = opts;
}

void Common::setVo(vo *v)
{
    std::lock_guard<std::mutex> g(eventsLock_);
    vo_ = v;
    if (pendingOutputSize_ && pendingOutputSize_->v != v)
        pendingOutputSize_.reset();
}

vo *Common::currentVo()
{
    std::lock_guard<std::mutex> g(eventsLock_);
    return vo_;
}

void Common::setTitle(const std::string &title)
{
    title_ = title;
    if (window_)
        window_->setTitle(title.c_str());
}

void Common::initView(vo *v, CA::Layer *layer)
{
    InitProperties p = getInitProperties(v);
    view_ = VideoView::create(p.geometry.rect, this);
    view_->setLayer(layer);
    view_->setWantsLayer(true);
    layer->setContentsGravity("resizeAspect");
}

void Common::initMisc(vo *v)
{
    startDisplayLink(v);
    initLightSensor();
    addDisplayReconfigureObserver();
    addAppNotifications();
    if (option_)
        option_->setMacOptionCallback(macOptsWakeupCallback, this);
}

void Common::addDisplayReconfigureObserver()
{
    reconfigureObserved_ = CGDisplayRegisterReconfigurationCallback(reconfigureCallback, this) == kCGErrorSuccess;
}

void Common::removeDisplayReconfigureObserver()
{
    if (reconfigureObserved_)
        CGDisplayRemoveReconfigurationCallback(reconfigureCallback, this);
    reconfigureObserved_ = false;
}

void Common::initApp()
{
    NS::Application *app = NS::Application::sharedApplication();
    const int policy = macOpts().app_activation_policy;
    app->setActivationPolicy(policy == 2   ? NS::ApplicationActivationPolicyProhibited
                             : policy == 1 ? NS::ApplicationActivationPolicyAccessory
                                           : NS::ApplicationActivationPolicyRegular);
    setAppIcon();
}

void Common::initWindow(vo *v, NS::RunningApplication *previousActiveApp)
{
    InitProperties p = getInitProperties(v);
    if (!view_) {
        QV_ERR(log_, "Something went wrong, no View was initialized\n");
        exit(1);
    }
    window_ = VideoWindow::create(p.geometry.rect, p.screen, view_, this);
    if (!window_) {
        QV_ERR(log_, "Something went wrong, no Window was initialized\n");
        exit(1);
    }
    const qv_vo_opts opts = voOpts();
    window_->setOnTop(opts.ontop, opts.ontop_level);
    window_->setOnAllWorkspaces(opts.all_workspaces);
    window_->setKeepAspect(opts.keepaspect_window);
    window_->setTitle(title_.c_str());
    window_->setBorder(opts.border);
    titleBar_ = TitleBar::create(window_->contentView()->frame(), window_, this);
    window_->setRestorable(false);
    window_->setReleasedWhenClosed(false);
    const bool keepZoom = opts.window_minimized || !opts.window_maximized;
    window_->setMaximized(keepZoom ? window_->isZoomed() : true);
    window_->setMinimized(opts.window_minimized);
    window_->makeKeyWindow();
    if (CA::Layer *layer = view_->layer())
        layer->setContentsScale(window_->backingScaleFactor());
    if (!opts.window_minimized)
        window_->orderFront();
    NS::Application::sharedApplication()->activateIgnoringOtherApps(opts.focus_on > 0);
    if (opts.focus_on == 0 && previousActiveApp)
        previousActiveApp->activateWithOptions(0);
}

void Common::initWindowState()
{
    if (!voOpts().fullscreen)
        return;
    dispatch_async_f(dispatch_get_main_queue(), this, [](void *p) {
        if (VideoWindow *w = static_cast<Common *>(p)->window())
            w->toggleFullScreen();
    });
}

void Common::uninitCommon()
{
    setVo(nullptr);
    setCursorVisibility(true);
    stopDisplaylink();
    uninitLightSensor();
    removeDisplayReconfigureObserver();
    removeAppNotifications();
    enableDisplaySleep();
    if (window_)
        window_->orderOut();
    if (titleBar_)
        titleBar_->removeFromSuperview();
    if (view_)
        view_->removeFromSuperview();
}

NS::RunningApplication *Common::getActiveApp()
{
    return NS::Workspace::sharedWorkspace()->frontmostApplication();
}

NS::Screen *Common::getScreenBy(int screenId)
{
    std::vector<NS::Screen *> screens = NS::Screen::screens();
    if (screenId >= int(screens.size())) {
        QV_INFO(log_, "Screen ID %d does not exist, falling back to current device\n", screenId);
        return nullptr;
    }
    return screenId < 0 ? nullptr : screens[size_t(screenId)];
}

NS::Screen *Common::getScreenBy(const char *name)
{
    if (!name || !*name)
        return nullptr;
    for (NS::Screen *s : NS::Screen::screens()) {
        if (s->localizedName() == name || qv_mac::name(s) == name || qv_mac::uniqueName(s) == name ||
            qv_mac::serialNumber(s) == name)
            return s;
    }
    return nullptr;
}

NS::Screen *Common::getTargetScreen(bool forFullscreen)
{
    const qv_vo_opts opts = voOpts();
    NS::Screen *s = getScreenBy(forFullscreen ? opts.fsscreen_id : opts.screen_id);
    return s ? s : getScreenBy(forFullscreen ? opts.fsscreen_name : opts.screen_name);
}

NS::Screen *Common::getCurrentScreen()
{
    if (window_)
        return window_->screen();
    NS::Screen *s = getTargetScreen(false);
    return s ? s : NS::Screen::mainScreen();
}
