// The picture a screenshot takes: the video output's own rendering when it
// offers one, else the output's current frame with subtitles and OSD drawn
// on a copy; and the conversion of an image to a format at its display size.
#include "common/msg.h"
#include "options/options.h"
#include "player/core.h"
#include "player/screenshot.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_pool.h"
#include "video/image_writer.h"
#include "video/out/gpu/video.h"
#include "video/out/vo.h"
#include "video/sws_utils.h"

namespace {

bool crop_is_whole_image(const qv_image *image)
{
    const qv_rect &c = image->params.crop;
    return c.x0 == 0 && c.y0 == 0 && c.x1 == image->w && c.y1 == image->h;
}

// The image stretched to the OSD size with square pixels; null on failure.
qv_image *scale_to_osd(qv_image *image, osd_res res, qov_global *global, qv_log *log)
{
    qv_image *dst = qv_image_alloc(image->imgfmt, res.w, res.h);
    if (!dst)
        return nullptr;
    qv_image_copy_attributes(dst, image);
    dst->params.p_w = dst->params.p_h = 1;
    dst->params.crop = qv_rect{0, 0, res.w, res.h};
    if (qv_sws_scale_once(dst, image, global, log) < 0)
        qv_image_unrefp(&dst);
    return dst;
}

// The output's current frame in memory, as the flags ask: cropped and at
// the output's OSD size when scaled, with subtitles and OSD drawn on it.
qv_image *software_screenshot(QVContext *qvctx, int mode)
{
    vo *v = qvctx->video_out;
    qv_image *image = vo_get_current_frame(v);
    if (!image)
        return nullptr;
    if (image->hwctx) {
        qv_image *sw = qv_image_hw_download(image, nullptr);
        qv_image_unrefp(&image);
        image = sw;
        if (!image)
            return nullptr;
    }
    osd_res res = osd_res_from_image_params(&image->params);
    if (mode & SCREENSHOT_SCALED) {
        if (qv_image_crop_valid(&image->params) && !crop_is_whole_image(image)) {
            qv_image_crop_rc(image, image->params.crop);
            image->params.crop = qv_rect{0, 0, image->w, image->h};
        }
        osd_res vo_res = qvctx->osd ? osd_get_vo_res(qvctx->osd) : osd_res{};
        if (vo_res.w > 0 && vo_res.h > 0) {
            res = vo_res;
            if (res.w != image->w || res.h != image->h) {
                qv_image *scaled = scale_to_osd(image, res, qvctx->global, screenshot_log(qvctx));
                qv_image_unrefp(&image);
                image = scaled;
                if (!image)
                    return nullptr;
            }
        }
    }
    int flags = (mode & SCREENSHOT_SUBTITLES) && (mode & SCREENSHOT_OSD) ? 0
                : (mode & SCREENSHOT_SUBTITLES)                         ? OSD_DRAW_SUB_ONLY
                                                                        : OSD_DRAW_OSD_ONLY;
    if ((mode & (SCREENSHOT_SUBTITLES | SCREENSHOT_OSD)) && qvctx->osd && qv_image_make_writeable(image))
        osd_draw_on_image(qvctx->osd, res, image->pts, flags, image);
    return image;
}

// The output's own picture, when it can render one.
qv_image *output_screenshot(QVContext *qvctx, int mode, bool high_depth)
{
    const image_writer_opts *writer = qvctx->opts->screenshot_image_opts;
    screenshot_request req = {};
    req.scaled = mode & SCREENSHOT_SCALED;
    req.subs = mode & SCREENSHOT_SUBTITLES;
    req.osd = mode & SCREENSHOT_OSD;
    req.high_bit_depth = high_depth && writer->high_bit_depth;
    req.native_csp = image_writer_flexible_csp(writer);
    vo_control(qvctx->video_out, VO_CTRL_SCREENSHOT, &req);
    qv_image *image = req.res;
    if (!image && mode == SCREENSHOT_WINDOW)
        vo_control(qvctx->video_out, VO_CTRL_SCREENSHOT_WIN, &image);
    return image;
}

} // namespace

qv_image *screenshot_get(QVContext *qvctx, int mode, bool high_depth)
{
    if ((mode & SCREENSHOT_SUBTITLES) && qvctx->osd && osd_get_render_subs_in_filter(qvctx->osd))
        mode &= ~SCREENSHOT_SUBTITLES;
    vo *v = qvctx->video_out;
    if (!v || !v->config_ok)
        return nullptr;
    vo_wait_frame(v);
    qv_image *image = qvctx->opts->screenshot_sw ? nullptr : output_screenshot(qvctx, mode, high_depth);
    if (image && image->hwctx) {
        qv_image *sw = qv_image_hw_download(image, nullptr);
        qv_image_unrefp(&image);
        image = sw;
    } else if (!image) {
        QV_VERBOSE(screenshot_log(qvctx), "Falling back to software screenshot.\n");
        image = software_screenshot(qvctx, mode);
    }
    if (image)
        qv_image_params_guess_csp(&image->params);
    return image;
}

namespace {

// The parameters of image in the format at its display size.
qv_image_params converted_params(qv_image *image, int imgfmt)
{
    int d_w, d_h;
    qv_image_params_get_dsize(&image->params, &d_w, &d_h);
    qv_image_params p = image->params;
    p.imgfmt = imgfmt;
    p.w = d_w;
    p.h = d_h;
    p.p_w = p.p_h = 1;
    p.crop = qv_rect{0, 0, d_w, d_h};
    return p;
}

// Converts image into dst, which has the converted parameters' format and
// size.
bool convert_into(qv_image *image, qv_image *dst, qov_global *global, qv_log *log)
{
    qv_image_params p = converted_params(image, dst->imgfmt);
    qv_image_copy_attributes(dst, image);
    qv_image_set_params(dst, &p);
    if (qv_image_params_equal(&p, &image->params)) {
        qv_image_copy(dst, image);
        return true;
    }
    if (qv_sws_scale_once(dst, image, global, log) >= 0)
        return true;
    QV_ERR(log, "Error when converting image.\n");
    return false;
}

void keep_block(void *, uint8_t *)
{
}

} // namespace

qv_image *convert_image(qv_image *image, int imgfmt, qov_global *global, qv_log *log)
{
    qv_image_params p = converted_params(image, imgfmt);
    if (qv_image_params_equal(&p, &image->params))
        return qv_image_new_ref(image);
    qv_image *dst = qv_image_alloc(imgfmt, p.w, p.h);
    if (!dst) {
        QV_ERR(log, "Out of memory.\n");
        return nullptr;
    }
    if (!convert_into(image, dst, global, log))
        qv_image_unrefp(&dst);
    return dst;
}

qv_image *convert_image_in_block(qv_image *image, int imgfmt, uint8_t **block, qov_global *global, qv_log *log)
{
    qv_image_params p = converted_params(image, imgfmt);
    int64_t size = qv_image_get_alloc_size(imgfmt, p.w, p.h, 64);
    if (size < 0 || size + 64 > INT32_MAX)
        return nullptr;
    *block = (uint8_t *)ta_xalloc_size(nullptr, (size_t)size + 64);
    qv_image *dst = qv_image_from_buffer(imgfmt, p.w, p.h, 64, *block, (int)size + 64, nullptr, keep_block);
    if (!dst || !convert_into(image, dst, global, log)) {
        qv_image_unrefp(&dst);
        ta_free(*block);
        *block = nullptr;
    }
    return dst;
}
