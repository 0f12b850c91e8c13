// Source, destination and OSD rectangles: margins, fitting with the aspect
// kept, pan and scan, unscaled display, zoom, pan, alignment and scale,
// then clipping to the window with the source cut in proportion.
#include "video/out/aspect.h"

#include <math.h>

#include <utility>

#include "common/msg.h"
#include "options/options.h"
#include "video/image_params.h"
#include "video/out/vo.h"

namespace {

// One axis of the video window: the destination span, the OSD margins and
// the source span cut to match what lies outside the window.
struct axis {
    int start, end;           // destination within the video window
    int osd_before, osd_after;
};

axis place(int available, int scaled, float pan, float align, float scale, double zoom, bool recenter, int *src_start,
           int *src_end, int src_size)
{
    int size = QV_MAX(1, (int)(int64_t)(zoom * scale * scaled));
    int off = available - size;
    double factor = (align + 1) * 0.5;
    if (recenter && off >= 0)
        factor = 0.5;
    axis a;
    a.start = (int)(off * factor + pan * size);
    a.end = a.start + size;
    a.osd_before = a.start;
    a.osd_after = available - a.end;
    int64_t src_len = *src_end - *src_start;
    int64_t dst_len = a.end - a.start;
    if (a.start < 0) {
        *src_start += (int)(src_len * -a.start / dst_len);
        a.start = 0;
    }
    if (a.end > available) {
        *src_end -= (int)(src_len * (a.end - available) / dst_len);
        a.end = available;
    }
    *src_start = QV_MAX(*src_start, 0);
    *src_end = QV_MIN(*src_end, src_size);
    if (*src_start >= *src_end) {
        *src_start = 0;
        *src_end = 1;
    }
    if (a.start >= a.end) {
        a.start = 0;
        a.end = 1;
    }
    return a;
}

void margins(float ratio_a, float ratio_b, int size, int *a, int *b)
{
    *a = QV_MAX(0, QV_MIN((int)(ratio_a * size), size));
    *b = QV_MAX(0, QV_MIN((int)(ratio_b * size), size));
    if (*a + *b >= size) {
        *a = 0;
        *b = size - 1;
    }
}

} // namespace

void qv_get_src_dst_rects(qv_log *log, const qv_vo_opts *opts, int vo_caps, const qv_image_params *video,
                          int window_w, int window_h, double monitor_par, qv_rect *out_src, qv_rect *out_dst,
                          osd_res *out_osd)
{
    window_w = QV_MAX(1, window_w);
    window_h = QV_MAX(1, window_h);
    int d_w, d_h;
    qv_image_params_get_dsize(video, &d_w, &d_h);
    qv_rect src = {0, 0, video->w, video->h};
    if (qv_image_crop_valid(video))
        src = video->crop;
    int src_w = video->w, src_h = video->h;
    int left = 0, right = 0, top = 0, bottom = 0;
    if (opts->keepaspect) {
        margins(opts->margin_x[0], opts->margin_x[1], window_w, &left, &right);
        margins(opts->margin_y[0], opts->margin_y[1], window_h, &top, &bottom);
    }
    if ((vo_caps & VO_CAPS_ROTATE_90) && video->rotate % 180 == 90) {
        std::swap(d_w, d_h);
        std::swap(src_w, src_h);
        qv_rect_rotate(&src, src_w, src_h, video->rotate);
    }
    qv_rect dst = {0, 0, window_w, window_h};
    osd_res osd;
    osd.w = window_w;
    osd.h = window_h;
    osd.display_par = monitor_par;
    // A video without a display size (none configured yet) has no aspect to
    // keep: it gets the whole window.
    if (opts->keepaspect && d_w > 0 && d_h > 0) {
        int vw = window_w - left - right, vh = window_h - top - bottom;
        int fwidth = vw;
        int fheight = (int)((float)vw / d_w * d_h / monitor_par);
        if (fheight > vh || fheight < src.y1 - src.y0) {
            int tmpw = (int)((float)vh / d_h * d_w * monitor_par);
            if (tmpw <= vw) {
                fheight = vh;
                fwidth = tmpw;
            }
        }
        double area = vh - fheight, f_w = fwidth / (double)QV_MAX(fheight, 1), f_h = 1;
        if (area == 0) {
            area = vw - fwidth;
            f_w = 1;
            f_h = fheight / (double)QV_MAX(fwidth, 1);
        }
        if (opts->unscaled == 1 || (opts->unscaled == 2 && d_w <= vw && d_h <= vh)) {
            area = 0;
            fwidth = (int)trunc(d_w * monitor_par);
            fheight = d_h;
        }
        int scaled_w = (int)(fwidth + area * opts->panscan * f_w);
        int scaled_h = (int)(fheight + area * opts->panscan * f_h);
        double zoom = pow(2, opts->zoom);
        axis x = place(vw, scaled_w, opts->pan_x, opts->align_x, opts->scale_x, zoom, opts->recenter, &src.x0,
                       &src.x1, src_w);
        axis y = place(vh, scaled_h, opts->pan_y, opts->align_y, opts->scale_y, zoom, opts->recenter, &src.y0,
                       &src.y1, src_h);
        dst = {left + x.start, top + y.start, left + x.end, top + y.end};
        osd.ml = left + x.osd_before;
        osd.mt = top + y.osd_before;
        osd.mr = right + x.osd_after;
        osd.mb = bottom + y.osd_after;
    }
    QV_VERBOSE(log, "Window size: %dx%d (Borders: l=%d t=%d r=%d b=%d)\n", window_w, window_h, left, top, right,
               bottom);
    QV_VERBOSE(log, "Video source: %dx%d (%d:%d)\n", video->w, video->h, video->p_w, video->p_h);
    QV_VERBOSE(log, "Video display: (%d, %d) %dx%d -> (%d, %d) %dx%d\n", src.x0, src.y0, src.x1 - src.x0,
               src.y1 - src.y0, dst.x0, dst.y0, dst.x1 - dst.x0, dst.y1 - dst.y0);
    QV_VERBOSE(log, "Video scale: %f/%f\n", (double)(dst.x1 - dst.x0) / QV_MAX(d_w, 1),
               (double)(dst.y1 - dst.y0) / QV_MAX(d_h, 1));
    QV_VERBOSE(log, "OSD borders: l=%d t=%d r=%d b=%d\n", osd.ml, osd.mt, osd.mr, osd.mb);
    QV_VERBOSE(log, "Video borders: l=%d t=%d r=%d b=%d\n", dst.x0, dst.y0, window_w - dst.x1, window_h - dst.y1);
    *out_src = src;
    *out_dst = dst;
    *out_osd = osd;
}
