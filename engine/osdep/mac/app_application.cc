// The application object's launch, event routing, opened files, touch bar,
// quit request and exit handler.
#include "osdep/mac/app_application.h"

#include <dispatch/dispatch.h>
#include <os/atexit_b.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "osdep/mac/app_bridge.h"
#include "osdep/mac/app_hub.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/touch_bar.h"
#include "player/core.h"

namespace qv_mac {

namespace {

AppHub *appHub() { return AppHub::shared(); }

NS::AppleEventManager *eventManager() { return NS::AppleEventManager::sharedAppleEventManager(); }

}  // namespace

Application *Application::shared()
{
    static Application *app = new Application;
    return app;
}

void *Application::playbackThread(void *context)
{
    auto *app = static_cast<Application *>(context);
    pthread_setname_np(pthread_self(), "core/playback");
    exit(qov_main(app->argc_ ? app->argc_ : 1, app->argv_));
}

void Application::setupBundle()
{
    if (!appHub()->isBundle() || argc_ < 2 || !argv_ || !argv_[1] || strncmp(argv_[1], "-psn_", 5) != 0)
        return;
    argc_ = 1;
    argv_[1] = nullptr;
}

int Application::main(int argc, char **argv)
{
    argc_ = argc;
    argv_ = argv;
    NS::Application::setPrincipal(this);
    setDelegate(this);
    setActivationPolicy(appHub()->isBundle() ? NS::ApplicationActivationPolicyRegular
                                             : NS::ApplicationActivationPolicyAccessory);
    setupBundle();
    pthread_create(&playbackThreadId_, nullptr, playbackThread, this);
    appHub()->input->wait();
    run();
    printf("    There was either a problem initializing Cocoa or the Runloop was stopped unexpectedly.     "
           "Please report this issues to a developer.\n\n");
    pthread_join(playbackThreadId_, nullptr);
    return 1;
}

void Application::handleQuit() { standalone_app_quit_request(); }

void Application::applicationWillFinishLaunching()
{
    eventManager()->setEventHandler(NS::kCoreEventClass, NS::kAEQuitApplication, handleQuit);
    // At exit the application leaves the screen and the Dock and stops
    // answering the quit request; the work is queued for the main thread.
    atexit_b([] {
        dispatch_async(dispatch_get_main_queue(), [] {
            NS::Application *app = NS::Application::sharedApplication();
            app->hide();
            app->setActivationPolicy(NS::ApplicationActivationPolicyProhibited);
            eventManager()->removeEventHandler(NS::kCoreEventClass, NS::kAEQuitApplication);
        });
    });
}

void Application::openURLs(const std::vector<std::string> &urls) { appHub()->open(urls); }

NS::TouchBar *Application::makeTouchBar() { return appHub()->touchBar.get(); }

void Application::sendEvent(NS::Event *event)
{
    InputHelper *in = appHub()->input.get();
    if (modalWindowNumber() != 0 || !in->processKey(macEventFrom(event)))
        NS::Application::sendEvent(event);
    in->wakeup();
}

}  // namespace qv_mac

void standalone_app_quit_request(void)
{
    if (!qv_mac::AppHub::shared()->input->command("quit")) {
        fprintf(stderr, "Could not properly shut down qov\n");
        exit(1);
    }
}

int cocoa_main(int argc, char *argv[]) { return qv_mac::Application::shared()->main(argc, argv); }
