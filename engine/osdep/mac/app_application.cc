// The front end's own application object: the stand-alone player's entry.
// It becomes the process's application, starts the player on the thread
// "core/playback", waits for the player's input and runs the event loop on
// the main thread; key events reach the player's input first, and the
// system's quit request becomes the player's "quit" command.
#include <AppKit/AppKit.hpp>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "osdep/mac/app_bridge.h"
#include "osdep/mac/standalone_hub.h"
#include "osdep/mac/app_hub.h"
#include "osdep/mac/input_helper.h"
#include "player/core.h"

namespace {

class Application : public NS::Application, public NS::ApplicationDelegate {
public:
    int main(int argc, char **argv);
    void sendEvent(NS::Event *event) override;
    void applicationWillFinishLaunching() override;
    void setupBundle();

private:
    static void *playbackThread(void *context);
    static void handleQuit();
    static qv_mac::InputHelper *input() { return qv_mac::AppHub::shared()->input.get(); }

    int argc_ = 0;
    char **argv_ = nullptr;
    pthread_t playbackThreadId_{};
};

void *Application::playbackThread(void *context)
{
    auto *app = static_cast<Application *>(context);
    pthread_setname_np(pthread_self(), "core/playback");
    exit(qov_main(app->argc_ ? app->argc_ : 1, app->argv_));
}

void Application::setupBundle()
{
    if (!standalone_hub_is_bundle() || argc_ < 2 || !argv_ || !argv_[1] || strncmp(argv_[1], "-psn_", 5) != 0)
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
    standalone_hub_set_application(true);
    setActivationPolicy(standalone_hub_is_bundle() ? NS::ApplicationActivationPolicyRegular
                                                   : NS::ApplicationActivationPolicyAccessory);
    setupBundle();
    pthread_create(&playbackThreadId_, nullptr, playbackThread, this);
    standalone_hub_wait_input();
    run();
    printf("    There was either a problem initializing Cocoa or the Runloop was stopped unexpectedly.     "
           "Please report this issues to a developer.\n\n");
    pthread_join(playbackThreadId_, nullptr);
    return 1;
}

void Application::handleQuit() { standalone_app_quit_request(); }

void Application::applicationWillFinishLaunching()
{
    NS::AppleEventManager::sharedAppleEventManager()->setEventHandler(NS::kCoreEventClass, NS::kAEQuitApplication,
                                                                      handleQuit);
}

void Application::sendEvent(NS::Event *event)
{
    qv_mac::InputHelper *in = input();
    if (modalWindowNumber() != 0 || !in->processKey(qv_mac::macEventFrom(event)))
        NS::Application::sendEvent(event);
    in->wakeup();
}

} // namespace

void standalone_app_quit_request(void)
{
    if (!qv_mac::AppHub::shared()->input->command("quit")) {
        fprintf(stderr, "Could not properly shut down qov\n");
        exit(1);
    }
}

int cocoa_main(int argc, char *argv[])
{
    static Application *app = new Application;
    return app->main(argc, argv);
}
