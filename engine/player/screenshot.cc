// The screenshot commands: the current frame of the video output, with
// subtitles and OSD drawn on a copy when asked, written to a file named from
// the template or by the caller, or returned as raw pixels.
#include <limits.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "input/cmd.h"
#include "misc/node.h"
#include "misc/path_utils.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "options/path.h"
#include "player/command.h"
#include "player/core.h"
#include "player/play.h"
#include "player/screenshot.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_writer.h"
#include "video/out/vo.h"

// The file number lives as long as the player, in a block it owns, with
// the each-frame command while that mode is on.
struct screenshot_ctx {
    qv_log *log;              // the "screenshot" messages
    int frameno;
    qv_cmd *each_frame;       // a copy of the command that turned the mode on
    int last_frame;           // the displayed-frame count last handled
};

namespace {

screenshot_ctx *state_of(QVContext *qvctx)
{
    if (!qvctx->screenshot_ctx) {
        qvctx->screenshot_ctx = ta_xnew(qvctx, screenshot_ctx);
        qvctx->screenshot_ctx->log = qv_log_new(qvctx->screenshot_ctx, qvctx->log, "screenshot");
        qvctx->screenshot_ctx->frameno = 1;
    }
    return qvctx->screenshot_ctx;
}

// Writes the image with the core lock released while it is encoded.
bool write_screenshot(qv_cmd_ctx *cmd, qv_image *image, const char *filename, const image_writer_opts *opts,
                      bool overwrite)
{
    QVContext *qvctx = cmd->qvctx;
    QV_VERBOSE(screenshot_log(qvctx), "Starting screenshot: '%s'\n", filename);
    qv_core_unlock(qvctx);
    bool ok = write_image(image, opts, filename, qvctx->global, screenshot_log(qvctx), overwrite);
    qv_core_lock(qvctx);
    if (ok)
        qv_cmd_msg(cmd, QV_MSGL_INFO, "Screenshot: '%s'", filename);
    else
        qv_cmd_msg(cmd, QV_MSGL_ERR, "Error writing screenshot!");
    return ok;
}

// The next file name from the template that does not exist; null (with the
// message) when the template is invalid or names an existing file without
// a number.
char *make_file_name(qv_cmd_ctx *cmd, void *ta, const char *ext)
{
    QVContext *qvctx = cmd->qvctx;
    screenshot_ctx *st = state_of(qvctx);
    int sequence = 0;
    for (;;) {
        int before = sequence;
        char *name = screenshot_expand_template(ta, qvctx, qvctx->opts->screenshot_template, &st->frameno, &sequence);
        if (!name) {
            qv_cmd_msg(cmd, QV_MSGL_ERR,
                       "Invalid screenshot filename template! Fix or remove the --screenshot-template option.");
            return nullptr;
        }
        name = qv_get_user_path(ta, qvctx->global, ta_xasprintf(ta, "%s.%s", name, ext));
        const char *dir = qvctx->opts->screenshot_dir;
        if (dir && dir[0]) {
            char *d = qv_get_user_path(ta, qvctx->global, dir);
            qv_mkdirp(d);
            name = qv_path_join(ta, d, name);
        }
        char *parent = bstrto0(ta, qv_dirname(name));
        qv_mkdirp(parent);
        if (!qv_path_exists(name))
            return name;
        if (sequence == before) {
            qv_cmd_msg(cmd, QV_MSGL_ERR, "Can't save screenshot, file '%s' already exists!", name);
            return nullptr;
        }
    }
}

} // namespace

qv_log *screenshot_log(QVContext *qvctx)
{
    return state_of(qvctx)->log;
}

enum { EACH_FRAME = 8, EACH_FRAME_COPY = 16 };

// Turns each-frame mode on or off; true when this command stops there.
static bool toggle_each_frame(qv_cmd_ctx *cmd)
{
    int flags = cmd->args[0].v.o.int_;
    if (flags & EACH_FRAME_COPY)
        return false;
    screenshot_ctx *st = state_of(cmd->qvctx);
    bool each = (flags | cmd->args[1].v.o.int_) & EACH_FRAME;
    if (st->each_frame) {
        TA_FREEP(&st->each_frame);
        if (each)
            return true;  // the second call ends the mode, without a shot
    } else if (each) {
        st->each_frame = qv_cmd_clone(st, cmd->cmd);
        st->each_frame->args[0].v.o.int_ |= EACH_FRAME_COPY;
        st->last_frame = cmd->qvctx->video_frames_shown;
    }
    return false;
}

static void each_frame_done(qv_cmd_ctx *cmd)
{
    *(bool *)cmd->on_completion_priv = true;
    qv_wakeup_core(cmd->qvctx);
}

void handle_each_frame_screenshot(QVContext *qvctx)
{
    screenshot_ctx *st = qvctx->screenshot_ctx;
    if (!st || !st->each_frame || st->last_frame == qvctx->video_frames_shown)
        return;
    st->last_frame = qvctx->video_frames_shown;
    // One shot at a time: the core waits for it, so they never pile up.
    bool done = false;
    run_command(qvctx, qv_cmd_clone(nullptr, st->each_frame), nullptr, each_frame_done, &done);
    while (!done)
        qv_idle(qvctx);
    // The waits above took the wakeups and the timeout meant for the play
    // loop (the output's "frame done", the next frame's time): without a
    // new pass the loop could sleep with nothing left to wake it.
    qv_wakeup_core(qvctx);
}

void cmd_screenshot(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int mode = cmd->args[0].v.o.int_ & SCREENSHOT_WINDOW;
    if (toggle_each_frame(cmd))
        return;
    cmd->success = false;
    const image_writer_opts *opts = qvctx->opts->screenshot_image_opts;
    qv_image *image = screenshot_get(qvctx, mode, image_writer_high_depth(opts));
    if (!image) {
        qv_cmd_msg(cmd, QV_MSGL_ERR, "Taking screenshot failed.");
        return;
    }
    void *ta = ta_new_context(nullptr);
    char *name = make_file_name(cmd, ta, image_writer_file_ext(opts));
    if (name && write_screenshot(cmd, image, name, opts, false)) {
        cmd->success = true;
        node_init(&cmd->result, QOV_FORMAT_NODE_MAP, nullptr);
        node_map_add_string(&cmd->result, "filename", name);
    }
    ta_free(ta);
    qv_image_unrefp(&image);
}

void cmd_screenshot_to_file(qv_cmd_ctx *cmd)
{
    QVContext *qvctx = cmd->qvctx;
    int mode = cmd->args[1].v.o.int_ & SCREENSHOT_WINDOW;
    cmd->success = false;
    image_writer_opts opts = *qvctx->opts->screenshot_image_opts;
    char *file = qv_get_user_path(nullptr, qvctx->global, cmd->args[0].v.o.str);
    const char *ext = strrchr(qv_basename(file), '.');
    int format = ext ? image_writer_format_from_ext(ext + 1) : 0;
    if (format)
        opts.format = format;
    qv_image *image = screenshot_get(qvctx, mode, image_writer_high_depth(&opts));
    if (!image)
        qv_cmd_msg(cmd, QV_MSGL_ERR, "Taking screenshot failed.");
    else
        cmd->success = write_screenshot(cmd, image, file, &opts, true);
    qv_image_unrefp(&image);
    ta_free(file);
}

void cmd_screenshot_raw(qv_cmd_ctx *cmd)
{
    static const struct {
        int imgfmt;
        const char *name;
    } formats[] = {{IMGFMT_BGR0, "bgr0"}, {IMGFMT_BGRA, "bgra"}, {IMGFMT_RGBA, "rgba"}, {IMGFMT_RGBA64, "rgba64"}};
    QVContext *qvctx = cmd->qvctx;
    int mode = cmd->args[0].v.o.int_ & SCREENSHOT_WINDOW;
    int format = cmd->args[1].v.o.int_;
    cmd->success = false;
    if (format < 0 || format > 3)
        return;
    bool rgba64 = formats[format].imgfmt == IMGFMT_RGBA64;
    qv_image *image = screenshot_get(qvctx, mode, rgba64);
    if (!image)
        return;
    uint8_t *block = nullptr;
    qv_image *img =
        convert_image_in_block(image, formats[format].imgfmt, &block, qvctx->global, screenshot_log(qvctx));
    qv_image_unrefp(&image);
    if (!img)
        return;
    qov_node *res = &cmd->result;
    node_init(res, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(res, "w", img->w);
    node_map_add_int64(res, "h", img->h);
    node_map_add_int64(res, "stride", img->stride[0]);
    node_map_add_string(res, "format", formats[format].name);
    qov_node *data = node_map_add(res, "data", QOV_FORMAT_BYTE_ARRAY);
    ta_set_parent(block, data->u.ba);
    data->u.ba->data = img->planes[0];
    data->u.ba->size = (size_t)img->stride[0] * img->h;
    qv_image_unrefp(&img);
    cmd->success = true;
}
