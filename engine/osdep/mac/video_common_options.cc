// The windowed back end's reactions to changed options, the application's
// focus notifications and its icon.
#include <AppKit/NSNotificationCenter.hpp>

#include "options/m_option.h"
#include "options/options.h"
#include "osdep/mac/app_hub.h"
#include "osdep/mac/macos_options.h"
#include "osdep/mac/option_helper.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_title_bar.h"
#include "osdep/mac/video_window.h"
#include "video/out/vo.h"

namespace {

using Reaction = void (*)(Common *, VideoWindow *);

// One changed option's reaction on the main queue, with the window as it is
// then; nothing without a window.
void queueReaction(Common *common, Reaction reaction)
{
    struct Job {
        Common *common;
        Reaction reaction;
    };
    dispatch_async_f(dispatch_get_main_queue(), new Job{common, reaction}, [](void *p) {
        auto *job = static_cast<Job *>(p);
        if (VideoWindow *w = job->common->window())
            job->reaction(job->common, w);
        delete job;
    });
}

// The reaction to a changed video-output option, by the value's address in
// the snapshot; none for options the window does not follow.
Reaction voReaction(const qv_vo_opts &o, const void *changed)
{
    if (changed == &o.border)
        return [](Common *c, VideoWindow *w) { w->setBorder(c->voOpts().border); };
    if (changed == &o.fullscreen)
        return [](Common *, VideoWindow *w) { w->toggleFullScreen(); };
    if (changed == &o.ontop || changed == &o.ontop_level)
        return [](Common *c, VideoWindow *w) { w->setOnTop(c->voOpts().ontop, c->voOpts().ontop_level); };
    if (changed == &o.all_workspaces)
        return [](Common *c, VideoWindow *w) { w->setOnAllWorkspaces(c->voOpts().all_workspaces); };
    if (changed == &o.keepaspect_window)
        return [](Common *c, VideoWindow *w) { w->setKeepAspect(c->voOpts().keepaspect_window); };
    if (changed == &o.window_minimized)
        return [](Common *c, VideoWindow *w) { w->setMinimized(c->voOpts().window_minimized); };
    if (changed == &o.window_maximized)
        return [](Common *c, VideoWindow *w) { w->setMaximized(c->voOpts().window_maximized); };
    if (changed == &o.cursor_passthrough)
        return [](Common *c, VideoWindow *w) { w->setIgnoresMouseEvents(c->voOpts().cursor_passthrough); };
    if (changed == &o.geometry || changed == &o.autofit || changed == &o.autofit_smaller ||
        changed == &o.autofit_larger)
        return [](Common *c, VideoWindow *w) {
            const Common::InitProperties p = c->getInitProperties(c->currentVo());
            if (p.geometry.forcedPosition)
                w->updateFrame(p.geometry.rect, nullptr);
            else
                w->updateSize(p.geometry.rect.size);
        };
    return nullptr;
}

} // namespace

void Common::voOptionsChanged()
{
    if (!option_)
        return;
    std::lock_guard<std::mutex> g(optionLock_);
    void *changed = nullptr;
    while (option_->nextChangedOption(&changed)) {
        if (Reaction r = voReaction(*option_->vo(), changed))
            queueReaction(this, r);
    }
}

void Common::macOptsWakeupCallback(void *context)
{
    dispatch_async_f(dispatch_get_main_queue(), context, [](void *p) { static_cast<Common *>(p)->macOptsUpdate(); });
}

void Common::macOptsUpdate()
{
    if (!option_)
        return;
    void *changed = nullptr;
    while (option_->nextChangedMacOption(&changed)) {
        const macos_opts &m = *option_->mac();
        if (changed == &m.macos_title_bar_appearance) {
            if (titleBar_)
                titleBar_->setAppearance(m.macos_title_bar_appearance);
        } else if (changed == &m.macos_title_bar_material) {
            if (titleBar_)
                titleBar_->setMaterial(m.macos_title_bar_material);
        } else if (changed == &m.macos_title_bar_color) {
            if (titleBar_)
                titleBar_->setColor(m.macos_title_bar_color);
        } else if (changed == &m.cocoa_cb_output_csp) {
            updateICCProfile();
        }
    }
}

int Common::outputCsp() const { return option_ ? option_->mac()->cocoa_cb_output_csp : macOpts().output_csp; }

// The handlers hold the base only weakly: once it is gone they do nothing.
void Common::addAppNotifications()
{
    NS::NotificationCenter *center = NS::NotificationCenter::defaultCenter();
    std::weak_ptr<Common *> weak = alive_;
    appNotificationObservers_.push_back(center->addObserver(
        NS::ApplicationDidBecomeActiveNotification, nullptr, NS::OperationQueue::mainQueue(),
        [weak](const NS::Notification &) {
            if (auto self = weak.lock())
                (*self)->appDidBecomeActive();
        }));
    appNotificationObservers_.push_back(center->addObserver(
        NS::ApplicationDidResignActiveNotification, nullptr, NS::OperationQueue::mainQueue(),
        [weak](const NS::Notification &) {
            if (auto self = weak.lock())
                (*self)->appDidResignActive();
        }));
}

void Common::removeAppNotifications()
{
    for (NS::Object *token : appNotificationObservers_)
        NS::NotificationCenter::defaultCenter()->removeObserver(token);
    appNotificationObservers_.clear();
}

void Common::appDidBecomeActive() { flagEvents(VO_EVT_FOCUS); }
void Common::appDidResignActive() { flagEvents(VO_EVT_FOCUS); }

// An application bundle brings its own icon.
void Common::setAppIcon()
{
    qv_mac::AppHub *hub = qv_mac::AppHub::shared();
    if (hub->isBundle())
        return;
    NS::Image *icon = hub->getIcon();
    NS::Application::sharedApplication()->setApplicationIconImage(icon);
    if (icon)
        icon->release();
}
