// The hub's construction, the player hand-overs, the media keys and files
// opened by the system.
#include "osdep/mac/app_hub.h"

#include <AppKit/NSImage.hpp>
#include <Foundation/NSLocale.hpp>
#include <dispatch/dispatch.h>
#include <pthread/pthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "common/msg.h"
#include "osdep/mac/app_application.h"
#include "osdep/mac/app_bridge.h"
#include "osdep/mac/app_menu_bar.h"
#include "osdep/mac/macos_options.h"
#include "osdep/mac/remote_command_center.h"
#include "osdep/mac/touch_bar.h"
#include "player/client.h"
#include "stream/stream.h"
#include "ta/ta.h"

namespace qv_mac {

namespace {

void afterOnMain(double seconds, std::function<void()> work)
{
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, (int64_t)(seconds * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   [work = std::move(work)] { work(); });
}

// A URL as text for the player: a file URL's path, any other URL with its
// escapes decoded (as given when they do not decode).
std::string urlText(const std::string &url)
{
    bool file = url.rfind("file://", 0) == 0;
    std::string text = file ? url.substr(strlen("file://")) : url;
    char *copy = ta_xstrdup(nullptr, text.c_str());
    char *decoded = qv_url_unescape(nullptr, copy);
    std::string out = decoded ? decoded : text;
    ta_free(decoded);
    ta_free(copy);
    return out;
}

}  // namespace

MenuBar *(*AppHub::menuFactory)(AppHub *hub) = nullptr;
VadidOZ *(*AppHub::vadidOzFactory)(AppHub *hub, qov_handle *handle) = nullptr;

AppHub *AppHub::shared()
{
    static AppHub *hub = new AppHub();
    return hub;
}

AppHub::AppHub()
    : input(std::make_unique<InputHelper>()), log(std::make_unique<LogHelper>()), scheduleOnMain(afterOnMain)
{
    remote = std::make_unique<RemoteCommandCenter>(this);
    log->verbose("AppHub initialised");
}

void AppHub::setApplicationObject(bool application)
{
    NS::Application::setPrincipal(application ? Application::shared() : nullptr);
}

bool AppHub::isApplication() const
{
    return dynamic_cast<Application *>(NS::Application::sharedApplication()) != nullptr;
}

bool AppHub::isBundle() const
{
    const char *v = getenv("QOVBUNDLE");
    return v && strcmp(v, "true") == 0;
}

void AppHub::initInput(struct qv_input_ctx *input_context)
{
    log->verbose("Initialising Input");
    input->signal(input_context);
}

void AppHub::releaseInput(struct qv_input_ctx *input_context)
{
    if (input->holds(input_context))
        initInput(nullptr);
}

void AppHub::forgetPlayer()
{
    qov = nullptr;
    input->option = nullptr;
    option.reset();
    ta_free(log->log);
    log->log = nullptr;
}

void AppHub::eventHelperEnded(EventHelper *helper)
{
    if (helper != event.get())
        return;
    forgetPlayer();
    // The menu bar belongs to the player's handle; it goes on the main
    // queue, where it was made, after the helper's last delivery. The block
    // owns it: it goes when the block has run, or with the block when the
    // main queue drops it unrun (its host went away).
    if (MenuBar *old = std::exchange(menu, nullptr))
        dispatch_async(dispatch_get_main_queue(), [bar = std::shared_ptr<MenuBar>(old)] {});
}

void AppHub::initQov(qov_handle *handle)
{
    std::unique_ptr<EventHelper> previousEvent = std::move(event);
    MenuBar *previousMenu = std::exchange(menu, nullptr);
    if (previousEvent)
        forgetPlayer();
    event = EventHelper::create(this, handle);
    if (event) {
        qov = event->qov;
        log->log = qv_log_new(nullptr, qv_client_get_log(qov), "app");
        option = std::make_unique<OptionHelper>(qov, qv_client_get_global(qov));
        input->option = option.get();
        if (menuFactory)
            menu = menuFactory(this);
    }
    if (option && option->mac()->macos_bundle_path && isBundle())
        setBundlePath();
    if (remote)
        remote->registerEvents();
    replaceTouchBar(std::move(previousEvent), previousMenu);
    log->verbose("AppHub functionality initialised");
}

// The new touch bar replaces the earlier one. An earlier player's event
// helper may still deliver to the touch bar and the menu bar that
// subscribed to it until that player's shutdown, so they go with the
// helper once nothing can call into it (EventHelper::retire). Without a
// helper nothing calls a touch bar but the system, which asks for the
// application's touch bar only in stand-alone mode, on the main thread:
// there the touch bar is replaced on the main thread.
void AppHub::replaceTouchBar(std::unique_ptr<EventHelper> previousEvent, MenuBar *previousMenu)
{
    auto replace = [&] {
        std::unique_ptr<TouchBar> previousBar = std::exchange(touchBar, std::make_unique<TouchBar>(this));
        if (previousEvent)
            EventHelper::retire(std::move(previousEvent), [bar = previousBar.release(), previousMenu] {
                delete bar;
                delete previousMenu;
            });
    };
    if (event)
        onMainAndWait(replace);
    else
        replace();
}

void AppHub::onMainAndWait(const std::function<void()> &work)
{
    if (pthread_main_np())
        work();
    else
        dispatch_sync(dispatch_get_main_queue(), work);
}

// The bundle's search path comes after PATH, so that nothing a player
// starts by name is taken from the bundle's (often user-writable) folders
// ahead of the system's.
void AppHub::setBundlePath()
{
    const char *current = getenv("PATH");
    std::string path = current ? current : "";
    for (char **p = option->mac()->macos_bundle_path; *p; p++)
        path += std::string(":") + *p;
    log->verbose("Setting Bundle PATH to: " + path);
    setenv("PATH", path.c_str(), 1);
}

void AppHub::initVadidOz()
{
    if (!isApplication())
        return;
    log->verbose("Initialising VadidOZ");
    if (vadidOz || !vadidOzFactory || !qov)
        return;
    qov_handle *handle = qov_create_client(qov, "vadidoz");
    if (handle)
        vadidOz = vadidOzFactory(this, handle);
}

void AppHub::startRemote()
{
    log->verbose("Starting RemoteCommandCenter");
    if (remote)
        remote->start();
}

void AppHub::stopRemote()
{
    log->verbose("Stopping RemoteCommandCenter");
    if (remote)
        remote->stop();
}

void AppHub::open(const std::vector<std::string> &urls)
{
    std::vector<std::string> files;
    for (const std::string &u : urls)
        files.push_back(urlText(u));
    std::stable_sort(files.begin(), files.end(), [](const std::string &a, const std::string &b) {
        return NS::localizedStandardCompare(a, b) == NS::OrderedAscending;
    });
    std::string list;
    for (const std::string &f : files)
        list += (list.empty() ? "\"" : ", \"") + f + "\"";
    log->verbose(std::string(openEvents > 0 ? "Appending" : "Opening") + " dropped files: [" + list + "]");
    input->open(files, openEvents > 0);
    openEvents += 1;
    scheduleOnMain(0.1, [this] { openEvents -= 1; });
}

NS::Image *AppHub::getIcon()
{
    NS::Image *image = NS::Image::createWithData(app_bridge_icon_bytes(), app_bridge_icon_length());
    return image ? image : NS::Image::createWithPixels(1, 1, std::vector<uint8_t>(4, 0));
}

CGSize AppHub::getIconSize()
{
    CGSize size{1, 1};
    NS::Image::sizeOfPng(app_bridge_icon_bytes(), app_bridge_icon_length(), &size);
    return size;
}

const struct m_sub_options *AppHub::getMacConf() { return app_bridge_mac_conf(); }
const struct m_sub_options *AppHub::getVoConf() { return app_bridge_vo_conf(); }
const struct m_sub_options *AppHub::getRootConf() { return app_bridge_root_conf(); }

}  // namespace qv_mac
