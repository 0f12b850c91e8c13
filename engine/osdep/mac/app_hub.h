// The front end's hub: one object per process that owns the front end's
// services and through which the engine core reaches them. As a library
// (the application object is not the front end's own) it keeps the input
// helper, the logger, the remote command centre and the touch bar only.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CoreGraphics/CGGeometry.h>

#include "osdep/mac/event_helper.h"
#include "osdep/mac/input_helper.h"
#include "osdep/mac/log_helper.h"
#include "osdep/mac/option_helper.h"

struct qov_handle;
struct qv_input_ctx;
struct m_sub_options;

namespace NS {
class Image;
}

// The stand-alone program's menu bar and windowed video back end.
class MenuBar;
class VadidOZ;

namespace qv_mac {

class RemoteCommandCenter;
class TouchBar;

class AppHub {
public:
    static AppHub *shared();

    qov_handle *qov = nullptr;
    std::unique_ptr<InputHelper> input;
    std::unique_ptr<LogHelper> log;
    std::unique_ptr<OptionHelper> option;
    std::unique_ptr<EventHelper> event;
    MenuBar *menu = nullptr;
    std::unique_ptr<RemoteCommandCenter> remote;
    std::unique_ptr<TouchBar> touchBar;
    VadidOZ *vadidOz = nullptr;
    int64_t openEvents = 0;

    // Whether the process's application object is the front end's own.
    bool isApplication() const;
    // QOVBUNDLE is exactly "true".
    bool isBundle() const;

    void initQov(qov_handle *handle);
    void initInput(struct qv_input_ctx *input_context);
    // Empties the input helper only when it holds this context.
    void releaseInput(struct qv_input_ctx *input_context);
    // The event helper's handle went with its player's shutdown: what
    // belongs to that player (handle, options, player log) goes too.
    void eventHelperEnded(EventHelper *helper);
    void initVadidOz();
    void startRemote();
    void stopRemote();
    // Files the system asks the application to open (URL texts).
    void open(const std::vector<std::string> &urls);
    // The application icon (one reference for the caller); 1×1 when the
    // embedded icon cannot be decoded.
    NS::Image *getIcon();
    // Its size, read from the embedded icon's header without decoding it;
    // 1×1 when the header cannot be read.
    CGSize getIconSize();
    const struct m_sub_options *getMacConf();
    const struct m_sub_options *getVoConf();
    const struct m_sub_options *getRootConf();

    // Runs work on the main queue after a delay (replaced by tests that
    // keep their own clock).
    std::function<void(double seconds, std::function<void()> work)> scheduleOnMain;

    // Makes the front end's application object the process's, or the
    // platform's plain one again (tests switch modes this way).
    static void setApplicationObject(bool frontEndApplication);
    // Made by the stand-alone program's parts, when they exist.
    static MenuBar *(*menuFactory)(AppHub *hub);
    static VadidOZ *(*vadidOzFactory)(AppHub *hub, qov_handle *handle);

    // Runs work on the main thread and waits for it (in place on the main
    // thread).
    static void onMainAndWait(const std::function<void()> &work);

private:
    AppHub();
    // Lets go of the handle, options and player log of the player whose
    // event helper ended or was replaced.
    void forgetPlayer();
    void replaceTouchBar(std::unique_ptr<EventHelper> previousEvent, MenuBar *previousMenu);
    void setBundlePath();
};

}  // namespace qv_mac
