// The window rectangle of the windowed back end: the video's display size
// scaled by the window options, limited by "autofit", placed by "geometry"
// on the usable part of the screen.
#include <stdlib.h>

#include <algorithm>

#include "common/msg.h"
#include "options/m_option.h"
#include "options/options.h"
#include "osdep/mac/video_common.h"
#include "video/image_params.h"
#include "video/out/vo.h"

namespace {

// Fits (w, h) into the box keeping the aspect; covering the box instead of
// fitting into it when `cover`.
void fitBox(int *w, int *h, int boxW, int boxH, bool cover)
{
    if (boxW <= 0 || boxH <= 0 || *w <= 0 || *h <= 0)
        return;
    const double aspect = double(*w) / *h;
    const bool boxNarrower = double(boxW) / boxH <= aspect;
    if (boxNarrower != cover) {
        *w = boxW;
        *h = int(boxW / aspect);
    } else {
        *h = boxH;
        *w = int(aspect * boxH);
    }
}

enum class Autofit { fit, grow, shrink };

// The autofit box of an option, sized against the screen as the geometry
// rules say, and the size changed by it.
void applyAutofit(int *w, int *h, int scrW, int scrH, const m_geometry &gm, Autofit mode)
{
    if (!gm.wh_valid)
        return;
    int x = 0, y = 0, boxW = *w, boxH = *h;
    m_geometry_apply(&x, &y, &boxW, &boxH, scrW, scrH, false, &gm);
    const bool smaller = *w < boxW || *h < boxH, larger = *w > boxW || *h > boxH;
    if (mode == Autofit::fit || (mode == Autofit::shrink && larger))
        fitBox(w, h, boxW, boxH, false);
    else if (mode == Autofit::grow && smaller)
        fitBox(w, h, boxW, boxH, true);
}

} // namespace

void Common::calcWindowGeometry(const qv_image_params *params, int caps, const qv_vo_opts &opts, qv_rect screen,
                                qv_rect monitor, double dpiScale, bool forceCenter, WinGeometry *out)
{
    int w = 320, h = 200;
    if (params && params->w > 0 && params->h > 0) {
        qv_image_params_get_dsize(params, &w, &h);
        if ((caps & VO_CAPS_ROTATE_90) && params->rotate % 180 == 90)
            std::swap(w, h);
    }
    const double s = (opts.hidpi_window_scale ? dpiScale : 1) * opts.window_scale;
    w = int(std::clamp(w * s, 1.0, 16000.0));
    h = int(std::clamp(h * s, 1.0, 16000.0));
    const int scrW = screen.x1 - screen.x0, scrH = screen.y1 - screen.y0;
    const int monW = monitor.x1 - monitor.x0, monH = monitor.y1 - monitor.y0;
    QV_DBG(log_, "max content size: %dx%d\n", scrW, scrH);
    QV_DBG(log_, "monitor size: %dx%d\n", monW, monH);

    double par = opts.monitor_pixel_aspect > 0 ? 1 / opts.monitor_pixel_aspect : 1;
    if (opts.force_monitor_aspect != 0 && monW > 0 && monH > 0)
        par = 1 / (opts.force_monitor_aspect * monH / monW);
    if (par < 1)
        h = int(h / par);
    else
        w = int(w * par);

    applyAutofit(&w, &h, scrW, scrH, opts.autofit, Autofit::fit);
    applyAutofit(&w, &h, scrW, scrH, opts.autofit_smaller, Autofit::grow);
    applyAutofit(&w, &h, scrW, scrH, opts.autofit_larger, Autofit::shrink);

    int x = (scrW - w) / 2, y = (scrH - h) / 2;
    const bool forced = opts.geometry.xy_valid || forceCenter || opts.force_window_position;
    const bool center = (forceCenter || opts.force_window_position) && !opts.geometry.xy_valid;
    m_geometry_apply(&x, &y, &w, &h, scrW, scrH, center, &opts.geometry);
    *out = WinGeometry{
        .flags = forced ? 1 : 0,
        .win = {screen.x0 + x, screen.y0 + y, screen.x0 + x + w, screen.y0 + y + h},
        .monitorPar = par,
    };
}

// In backing pixels of the screen: the engine's rectangles have their origin
// at the top left, the screen's at the bottom left. The answer is relative
// to the screen's origin, in points.
Common::Geometry Common::getWindowGeometry(NS::Screen *screen, vo *v)
{
    const CGRect r = screen->convertRectToBacking(screen->frame());
    const CGRect t = screen->convertRectToBacking(macOpts().geometry_calculation == 1 ? screen->frame()
                                                                                       : screen->visibleFrame());
    const double ox = t.origin.x - r.origin.x, oy = t.origin.y - r.origin.y;
    const qv_rect area{int(ox), int(-(oy + t.size.height)), int(ox + t.size.width), int(-oy)};
    qv_image_params params{};
    if (v)
        params = vo_get_current_params(v);
    WinGeometry g;
    calcWindowGeometry(v ? &params : nullptr, v && v->driver ? v->driver->caps : 0, voOpts(), area, area,
                       screen->backingScaleFactor(), false, &g);
    if (v) {
        std::lock_guard<std::mutex> lock(eventsLock_);
        pendingOutputSize_ = OutputSize{
            .v = v,
            .dwidth = g.win.x1 - g.win.x0,
            .dheight = g.win.y1 - g.win.y0,
            .monitorPar = float(g.monitorPar),
        };
    }
    const CGRect pixels{{double(g.win.x0), double(-g.win.y1)},
                        {double(g.win.x1 - g.win.x0), double(g.win.y1 - g.win.y0)}};
    return {screen->convertRectFromBacking(pixels), (g.flags & 1) != 0};
}

void Common::applyWindowGeometry(vo *v)
{
    std::lock_guard<std::mutex> lock(eventsLock_);
    if (!v || !pendingOutputSize_ || pendingOutputSize_->v != v)
        return;
    v->dwidth = pendingOutputSize_->dwidth;
    v->dheight = pendingOutputSize_->dheight;
    v->monitor_par = pendingOutputSize_->monitorPar;
    pendingOutputSize_.reset();
}

Common::InitProperties Common::getInitProperties(vo *v)
{
    NS::Screen *screen = getTargetScreen(false);
    if (!screen)
        screen = NS::Screen::mainScreen();
    if (!screen) {
        QV_ERR(log_, "Something went wrong, no Screen was found\n");
        exit(1);
    }
    return {screen, getWindowGeometry(screen, v)};
}
