// Plays a raw 4:2:0 clip through one of the terminal video outputs, whose
// standard output is the test's terminal (or pipe).
//
// Arguments: "vo=NAME", "clip=PATH", "size=WxH", then any of
// "opt=NAME=VALUE" (an option, as on the command line),
// "resize@N=COLS,ROWS,XPIXELS,YPIXELS" (the terminal's size is changed just
// before frame N, and the program waits for its own SIGWINCH handler),
// "overlay=X,Y,W,H,RRGGBB" (an opaque client bitmap on the OSD) and
// "wait-fd=N" (after the last frame, "frames-done" is reported and one byte
// is read from descriptor N before the output is closed) and "step" (with
// wait-fd: one byte is read from it before each frame, and "shown N" is
// reported once frame N was drawn and flipped).
// Reports go to descriptor 3, one per line: "option-error NAME",
// "create-failed", "reconfig RESULT", "shown N", "frames-done", "winch COUNT",
// "log LEVEL PREFIX: TEXT", "end".
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#include "common/av_log.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/stats.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/terminal.h"
#include "osdep/timer.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "test/support/raw_image.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/vo.h"

namespace {

std::atomic<int> winches{0};

void on_winch(int)
{
    winches++;
}

void report_logs(qv_log_buffer *buffer)
{
    while (qv_log_buffer_entry *e = qv_msg_log_buffer_read(buffer)) {
        dprintf(3, "log %d %s: %s", e->level, e->prefix, e->text);
        ta_free(e);
    }
}

struct Args {
    std::string vo, clip;
    int w = 0, h = 0;
    std::map<int, winsize> resizes;
    int overlay[4] = {};
    unsigned overlay_rgb = 0;
    bool has_overlay = false;
    int wait_fd = -1;
    bool step = false;
};

// Applies the options and reads the other arguments; false on a bad one.
bool parse_args(int argc, char **argv, m_config *config, Args *a)
{
    for (int n = 1; n < argc; n++) {
        std::string arg = argv[n];
        size_t eq = arg.find('=');
        std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (key == "vo") {
            a->vo = value;
        } else if (key == "clip") {
            a->clip = value;
        } else if (key == "size") {
            sscanf(value.c_str(), "%dx%d", &a->w, &a->h);
        } else if (key == "opt") {
            size_t e2 = value.find('=');
            std::string name = value.substr(0, e2), v = e2 == std::string::npos ? "" : value.substr(e2 + 1);
            if (m_config_set_option_cli(config, bstr0(name.c_str()), bstr0(v.c_str()), 0) < 0) {
                dprintf(3, "option-error %s\n", name.c_str());
                return false;
            }
        } else if (key.rfind("resize@", 0) == 0) {
            winsize ws = {};
            sscanf(value.c_str(), "%hu,%hu,%hu,%hu", &ws.ws_col, &ws.ws_row, &ws.ws_xpixel, &ws.ws_ypixel);
            a->resizes[atoi(key.c_str() + 7)] = ws;
        } else if (key == "overlay") {
            a->has_overlay = sscanf(value.c_str(), "%d,%d,%d,%d,%x", &a->overlay[0], &a->overlay[1],
                                    &a->overlay[2], &a->overlay[3], &a->overlay_rgb) == 5;
        } else if (key == "wait-fd") {
            a->wait_fd = atoi(value.c_str());
        } else if (key == "step") {
            a->step = true;
        } else {
            return false;
        }
    }
    return !a->vo.empty();
}

// An opaque rectangle of one colour as a client's bitmap overlay.
void set_overlay(osd_state *osd, const Args &a)
{
    qv_image *packed = qv_image_alloc(IMGFMT_BGRA, a.overlay[2], a.overlay[3]);
    for (int y = 0; y < packed->h; y++) {
        uint8_t *px = packed->planes[0] + (ptrdiff_t)y * packed->stride[0];
        for (int x = 0; x < packed->w; x++, px += 4) {
            px[0] = a.overlay_rgb & 0xff;
            px[1] = (a.overlay_rgb >> 8) & 0xff;
            px[2] = (a.overlay_rgb >> 16) & 0xff;
            px[3] = 255;
        }
    }
    sub_bitmap part = {};
    part.bitmap = packed->planes[0];
    part.stride = packed->stride[0];
    part.w = part.dw = a.overlay[2];
    part.h = part.dh = a.overlay[3];
    part.x = a.overlay[0];
    part.y = a.overlay[1];
    sub_bitmaps imgs;
    imgs.format = SUBBITMAP_BGRA;
    imgs.parts = &part;
    imgs.num_parts = 1;
    imgs.packed = packed;
    imgs.change_id = 1;
    osd_set_external2(osd, &imgs);
    ta_free(packed);
}

std::string read_file(const std::string &path)
{
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
        data.append(buf, n);
    fclose(f);
    return data;
}

void resize_terminal(const winsize &ws)
{
    int before = winches;
    ioctl(STDOUT_FILENO, TIOCSWINSZ, &ws);
    for (int64_t end = qv_time_ns() + INT64_C(5000000000); winches == before && qv_time_ns() < end;)
        qv_sleep_ns(1000000);
}

void play(vo *v, const Args &a, const std::string &clip)
{
    qv_image_params p = {};
    p.imgfmt = IMGFMT_420P;
    p.w = a.w;
    p.h = a.h;
    p.p_w = p.p_h = 1;
    qv_image_params_guess_csp(&p);
    int r = vo_reconfig(v, &p);
    dprintf(3, "reconfig %d\n", r);
    if (r < 0)
        return;
    size_t size = (size_t)a.w * a.h * 3 / 2;
    static vo_frame empty = {};
    for (size_t n = 0; size && (n + 1) * size <= clip.size(); n++) {
        auto rs = a.resizes.find((int)n);
        if (rs != a.resizes.end())
            resize_terminal(rs->second);
        vo_frame *f = vo_frame_ref(&empty);
        f->pts = qv_time_ns();
        f->duration = 1e9 / 25;
        f->num_frames = 1;
        f->frames[0] = f->current = qv_image_alloc(IMGFMT_420P, a.w, a.h);
        f->current->params = p;
        f->current->pts = n / 25.0;
        qov_test::image_from_raw(f->current, clip.data() + n * size);
        char byte;
        if (a.step && a.wait_fd >= 0)
            (void)!read(a.wait_fd, &byte, 1);
        vo_wait_frame(v);
        vo_queue_frame(v, f);
        vo_wait_frame(v);
        if (a.step)
            dprintf(3, "shown %zu\n", n);
    }
}

// Creates the output, plays the clip through it and closes it again.
void run_output(qov_global *global, const Args &a)
{
    osd_state *osd = osd_create(global);
    if (a.has_overlay)
        set_overlay(osd, a);
    vo_extra extra = {};
    extra.osd = osd;
    extra.wakeup_cb = [](void *) {};
    vo *v = vo_create(false, global, &extra, a.vo.c_str());
    if (!v) {
        dprintf(3, "create-failed\n");
    } else {
        play(v, a, read_file(a.clip));
        if (a.wait_fd >= 0) {
            dprintf(3, "frames-done\n");
            char byte;
            (void)!read(a.wait_fd, &byte, 1);
        }
        vo_destroy(v);
    }
    fflush(stdout);
    osd_free(osd);
}

} // namespace

int main(int argc, char **argv)
{
    qv_time_init();
    qov_global *global = ta_xnew(nullptr, qov_global);
    qv_msg_init(global);
    QVOpts opts = {};
    opts.use_terminal = false;
    qv_msg_update_msglevels(global, &opts);
    qv_log_buffer *buffer = qv_msg_log_buffer_new(global, 10000, QV_MSGL_V, nullptr, nullptr);
    m_config *config = m_config_new(nullptr, global->log, &qv_opt_root);
    global->config = config->shadow;
    stats_global_init(global);
    init_libav(global);
    terminal_init();
    signal(SIGWINCH, on_winch);

    // A bad argument or option ends the program with status 2, after the
    // same teardown as a played clip.
    Args a;
    bool parsed = parse_args(argc, argv, config, &a);
    if (parsed)
        run_output(global, a);
    report_logs(buffer);
    if (parsed) {
        dprintf(3, "winch %d\n", winches.load());
        dprintf(3, "end\n");
    }
    terminal_uninit();
    uninit_libav(global);
    ta_free(config);
    qv_msg_log_buffer_destroy(buffer);
    qv_msg_uninit(global);
    ta_free(global);
    return parsed ? 0 : 2;
}
