// The output's control requests that the windowed back end's base answers.
#include <string.h>

#include "common/msg.h"
#include "misc/bstr.h"
#include "options/options.h"
#include "osdep/mac/mac_extensions.h"
#include "osdep/mac/video_common.h"
#include "osdep/mac/video_window.h"
#include "ta/ta.h"
#include "video/out/vo.h"

namespace {

constexpr int kTrue = 1, kUnavailable = -2, kNotImplemented = -3;

struct Task {
    Common *common;
    std::string text;
    int w, h;
};

void onMain(Task *task, void (*work)(Task *))
{
    struct Call {
        Task *task;
        void (*work)(Task *);
    };
    dispatch_async_f(dispatch_get_main_queue(), new Call{task, work}, [](void *p) {
        auto *c = static_cast<Call *>(p);
        c->work(c->task);
        delete c->task;
        delete c;
    });
}

} // namespace

int Common::control(vo *v, int *events, uint32_t request, void *data)
{
    applyWindowGeometry(v);
    switch (request) {
    case VO_CTRL_CHECK_EVENTS:
        *events |= checkEvents();
        return kTrue;
    case VO_CTRL_VO_OPTS_CHANGED:
        voOptionsChanged();
        return kTrue;
    case VO_CTRL_UPDATE_WINDOW_TITLE:
        onMain(new Task{this, static_cast<const char *>(data), 0, 0}, [](Task *t) { t->common->setTitle(t->text); });
        return kTrue;
    case VO_CTRL_SET_CURSOR_VISIBILITY:
        cursorVisibilityWanted_ = *static_cast<bool *>(data);
        onMain(new Task{this, "", 0, 0}, [](Task *t) { t->common->updateCursorVisibility(); });
        return kTrue;
    case VO_CTRL_KILL_SCREENSAVER:
        disableDisplaySleep();
        return kTrue;
    case VO_CTRL_RESTORE_SCREENSAVER:
        enableDisplaySleep();
        return kTrue;
    case VO_CTRL_GET_WINDOW_SIZE: {
        int *size = static_cast<int *>(data);
        size[0] = 1280;
        size[1] = 720;
        if (window_) {
            const CGRect content = window_->unfsContentFrame();
            const bool points = voOpts().hidpi_window_scale;
            const double scale = points ? 1 : window_->backingScaleFactor();
            size[0] = int(content.size.width * scale);
            size[1] = int(content.size.height * scale);
        }
        return kTrue;
    }
    case VO_CTRL_SET_WINDOW_SIZE: {
        const int *size = static_cast<int *>(data);
        onMain(new Task{this, "", size[0], size[1]}, [](Task *t) { t->common->setWindowSize(t->w, t->h); });
        return kTrue;
    }
    case VO_CTRL_GET_FOCUSED:
        *static_cast<bool *>(data) = NS::Application::sharedApplication()->isActive();
        return kTrue;
    case VO_CTRL_GET_DISPLAY_NAMES: {
        NS::Screen *s = getCurrentScreen();
        char **names = ta_xnew_array(nullptr, char *, 2);
        names[0] = ta_xstrdup(names, s ? qv_mac::uniqueName(s).c_str() : "Unknown");
        names[1] = nullptr;
        *static_cast<char ***>(data) = names;
        return kTrue;
    }
    case VO_CTRL_GET_ICC_PROFILE: {
        NS::Screen *s = getCurrentScreen();
        if (!s) {
            QV_WARN(log_, "No Screen available to retrieve ICC profile\n");
            return kTrue;
        }
        std::vector<uint8_t> icc = s->iccProfileData();
        if (!icc.empty()) {
            bstr *out = static_cast<bstr *>(data);
            out->start = static_cast<unsigned char *>(ta_xmemdup(nullptr, icc.data(), icc.size()));
            out->len = icc.size();
        }
        return kTrue;
    }
    case VO_CTRL_GET_AMBIENT_LUX:
        if (!lightSensor_)
            return kNotImplemented;
        *static_cast<double *>(data) = lmuToLux(lastLmu_);
        return kTrue;
    case VO_CTRL_GET_DISPLAY_FPS:
        *static_cast<double *>(data) = currentFps();
        return kTrue;
    case VO_CTRL_GET_HIDPI_SCALE: {
        NS::Screen *s = getCurrentScreen();
        *static_cast<double *>(data) = window_ ? window_->backingScaleFactor() : s ? s->backingScaleFactor() : 1.0;
        return kTrue;
    }
    case VO_CTRL_GET_DISPLAY_RES: {
        NS::Screen *s = getCurrentScreen();
        if (!s) {
            QV_WARN(log_, "No Screen available to retrieve frame\n");
            return kUnavailable;
        }
        const CGRect f = s->convertRectToBacking(s->frame());
        static_cast<int *>(data)[0] = int(f.size.width);
        static_cast<int *>(data)[1] = int(f.size.height);
        return kTrue;
    }
    case VO_CTRL_GET_WINDOW_ID:
        // The window server's number for the window, never its address.
        if (!window_)
            return kUnavailable;
        *static_cast<int64_t *>(data) = window_->windowNumber();
        return kTrue;
    case VO_CTRL_BEGIN_DRAGGING:
        onMain(new Task{this, "", 0, 0}, [](Task *t) {
            if (VideoWindow *w = t->common->window())
                w->startDragging();
        });
        return kTrue;
    }
    (void)v;
    return kNotImplemented;
}

// Window sizes arrive in backing pixels unless hidpi-window-scale is set.
void Common::setWindowSize(int w, int h)
{
    if (!window_)
        return;
    CGSize size{double(w), double(h)};
    if (!voOpts().hidpi_window_scale) {
        const double scale = window_->backingScaleFactor() > 0 ? window_->backingScaleFactor() : 1;
        size = CGSize{w / scale, h / scale};
    }
    window_->updateSize(size);
}
