// The decoder wrapper's fix-ups of decoded frames: timestamps and the image
// parameters the container and the user's options give.
#include <math.h>
#include <pthread.h>

extern "C" {
#include <libavutil/rational.h>
}

#include "audio/aframe.h"
#include "common/common.h"
#include "common/msg.h"
#include "demux/stheader.h"
#include "filters/f_decoder_wrapper_state.h"
#include "osdep/threads.h"
#include "video/image.h"

namespace dec_wrapper {
namespace {

// The image parameters the stream's container and the user's options give.
void fix_image_params(decoder_wrapper_state *p, const qv_image_params *params, bool quiet)
{
    qv_image_params m = *params;
    qv_codec_params *c = p->codec;
    dec_wrapper_opts *opts = p->opts;
    double aspect = opts->movie_aspect;
    int method = opts->aspect_method;
    if (method == 1 && m.p_w > 0 && m.p_h > 0 && aspect != -1) {
        if (!quiet)
            QV_VERBOSE(p->log, "Using bitstream aspect ratio.\n");
    } else if (method == 3 && aspect != -1) {
        if (!quiet)
            QV_VERBOSE(p->log, "Ignoring aspect ratio.\n");
        m.p_w = m.p_h = 1;
    } else if (c->par_w >= 1 && c->par_h) {
        if (!quiet)
            QV_VERBOSE(p->log, "Using container aspect ratio.\n");
        m.p_w = c->par_w;
        m.p_h = c->par_h;
    }
    if (aspect >= 0) {
        if (!quiet)
            QV_VERBOSE(p->log, "Forcing user-set aspect ratio.\n");
        if (aspect == 0) {
            m.p_w = m.p_h = 1;
        } else {
            AVRational a = av_d2q(aspect, INT_MAX);
            qv_image_params_set_dsize(&m, a.num, a.den);
        }
    }
    if (m.p_w <= 0 || m.p_h <= 0)
        m.p_w = m.p_h = 1;
    m.stereo3d = c->stereo_mode;

    if (c->crop.left || c->crop.top || c->crop.right || c->crop.bottom) {
        qv_rect crop = {c->crop.left + m.crop.x0, c->crop.top + m.crop.y0, c->crop.right + m.crop.x0,
                        c->crop.bottom + m.crop.y0};
        qv_image_params check = m;
        check.w = m.crop.x1 - m.crop.x0;
        check.h = m.crop.y1 - m.crop.y0;
        check.crop = crop;
        if (qv_image_crop_valid(&check)) {
            m.crop = crop;
        } else {
            QV_WARN(p->log, "Invalid container crop %dx%d+%d+%d for %dx%d image\n", c->crop.right - c->crop.left,
                    c->crop.bottom - c->crop.top, crop.x0, crop.y0, check.w, check.h);
        }
    }

    if (opts->video_rotate < 0) {
        m.rotate = 0;
    } else {
        int r = m.rotate ? m.rotate : c->rotate;
        m.rotate = (r + opts->video_rotate) % 360;
    }
    qv_color_space_merge(&m.color, &c->color);
    qv_color_repr_merge(&m.repr, &c->repr);
    if (!m.chroma_location)
        m.chroma_location = c->chroma_location;
    qv_image_params_guess_csp(&m);
    p->params_source = *params;
    p->params_fixed = m;
}

}  // namespace

void fixup_video_frame(decoder_wrapper_state *p, qv_image *img)
{
    dec_wrapper_opts *opts = p->opts;
    if (img->pts != QV_NOPTS_VALUE)
        img->pts *= p->play_dir;
    if (!opts->correct_pts || img->pts == QV_NOPTS_VALUE) {
        double fps = p->container_fps > 0 ? p->container_fps : 25;
        if (opts->correct_pts) {
            if (p->missing_pts_warnings < 2) {
                QV_WARN(p->log, "No video PTS! Making something up. Using %f FPS.\n", fps);
                if (++p->missing_pts_warnings >= 2)
                    QV_WARN(p->log, "Ignoring further missing PTS warnings.\n");
            }
        }
        double base = p->first_fed_time != QV_NOPTS_VALUE ? p->first_fed_time : 0;
        img->pts = p->next_pts != QV_NOPTS_VALUE ? p->next_pts + 1 / fps : base;
    }
    p->next_pts = img->pts;

    if (!qv_image_params_equal(&img->params, &p->params_source)) {
        bool quiet = qv_image_params_static_equal(&img->params, &p->params_source);
        p->video_dec_params = img->params;
        if (!quiet) {
            char buf[256];
            QV_VERBOSE(p->log, "Decoder format: %s\n", qv_image_params_to_str_buf(buf, sizeof(buf), &img->params));
            if (opts->movie_aspect == 0)
                QV_WARN(p->log, "Setting video-aspect-override to 0 is deprecated.\n"
                                "Use --video-aspect-override=no --video-aspect-mode=ignore instead.\n");
            if (opts->movie_aspect == -1)
                QV_WARN(p->log, "Setting video-aspect-override to -1 is deprecated.\n"
                                "Use --video-aspect-override=no --video-aspect-mode=container instead.\n");
        }
        fix_image_params(p, &img->params, quiet);
    }
    img->params = p->params_fixed;
    img->nominal_fps = p->container_fps;
}

void fixup_audio_frame(decoder_wrapper_state *p, qv_aframe *aframe)
{
    if (p->play_dir < 0 && !qv_aframe_reverse(aframe))
        QV_ERR(p->log, "Couldn't reverse audio frame.\n");
    double t = qv_aframe_get_pts(aframe);
    double d = qv_aframe_duration(aframe);
    if (t != QV_NOPTS_VALUE) {
        if (p->play_dir < 0)
            t = -(t + d);
        double diff = p->next_pts != QV_NOPTS_VALUE ? fabs(p->next_pts - t) : 0;
        if (p->next_pts != QV_NOPTS_VALUE) {
            qv_msg(p->log, QV_MSGL_STATS, "value %f audio-pts-err", p->next_pts - t);
            if (diff > 0.1)
                QV_WARN(p->log, "Invalid audio PTS: %f -> %f\n", p->next_pts, t);
            if (diff >= 5) {
                qv_ptcheck(pthread_mutex_lock(&p->values_lock));
                p->pts_reset = true;
                qv_ptcheck(pthread_mutex_unlock(&p->values_lock));
            }
        }
        if (p->next_pts == QV_NOPTS_VALUE || diff > 0.001)
            p->next_pts = t;
    }
    qv_aframe_set_pts(aframe, p->next_pts);
    if (p->next_pts == QV_NOPTS_VALUE && p->header->missing_timestamps) {
        p->next_pts = 0;
        qv_aframe_set_pts(aframe, 0);
    }
    if (p->next_pts != QV_NOPTS_VALUE)
        p->next_pts += d;
}

}  // namespace dec_wrapper
