// The front end's own application object: the stand-alone player's entry.
// It becomes the process's application, starts the player on the thread
// "core/playback", waits for the player's input and runs the event loop on
// the main thread. Platform events reach the player's input first, files
// the system opens go to the hub, the system's quit request becomes the
// player's "quit" command, and the touch bar is the hub's.
#pragma once

#include <AppKit/AppKit.hpp>
#include <pthread.h>

#include <string>
#include <vector>

namespace qv_mac {

class Application : public NS::Application, public NS::ApplicationDelegate {
public:
    // The front end's application object, made on first use; it is the
    // process's application object once `main` (or a test) makes it so.
    static Application *shared();

    int main(int argc, char **argv);
    void setupBundle();
    void sendEvent(NS::Event *event) override;
    NS::TouchBar *makeTouchBar() override;
    void applicationWillFinishLaunching() override;
    void openURLs(const std::vector<std::string> &urls) override;

private:
    Application() = default;
    static void *playbackThread(void *context);
    static void handleQuit();

    int argc_ = 0;
    char **argv_ = nullptr;
    pthread_t playbackThreadId_{};
};

}  // namespace qv_mac
