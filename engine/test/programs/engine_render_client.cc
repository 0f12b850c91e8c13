// A client of the render interface for the play-cycle tests: plays a file
// with the "libqov" video output and draws every frame with the "opengl"
// render context into a framebuffer, on a simulated display of its own
// rate. The context is the platform's CGL one (Mesa through surfaceless
// EGL), which the VideoToolbox interop draws with.
//   engine_render_client OUT WxH FILE [name=value ...]
// The options go to the player before it is initialised, "+name=value" ones
// once the render context exists (force-window opens the output at once),
// except:
//   hz=N      the simulated display rate (default 60): the control callback
//             answers it, and each render is followed by a swap report at
//             the next tick of that rate
//   direct=1  passes the direct-frame parameter; handed-out pixel buffers
//             are written as NV12 instead of drawn pixels
//   win=WxH   the window size the control callback answers (set requests
//             change it); without it the request is not implemented
//   scale=N   the display scale the control callback answers
//   advanced=1  creates the context with advanced control (so the decoder
//             may render into buffers the renderer maps)
//   objects=1 after each render logs "objects DR FENCES": the renderer's
//             buffers out to the decoder and the GL fences alive; after the
//             context is freed "fences CREATED DELETED"
//   log=TEXT  log messages (level v) containing TEXT are logged "log MESSAGE"
//   delay=MS  each render after the first starts that many milliseconds
//             after the update callback (a slow application)
//   @name=value  set as a property after the first render,
//             logged "set NAME=VALUE CODE"
//   ?name     read as a property then, logged "prop NAME VALUE" (or "prop
//             NAME error CODE"); writes and reads run in their given order
//   limit=S   S seconds after those writes and reads, quits the player
//             (logged "limit") unless it has quit by then: for runs that
//             never end on their own, such as one left without audio and
//             video, where playback stays at its end
// OUT.txt gets a line per render ("render PTS FLAGS" or "direct PTS ROTATE"),
// per control request of interest ("display-fps", "window W H", "title
// TEXT", "set-window W H", "cursor 0|1", "screensaver off|on"), per end of
// file ("end-file REASON ERROR"), and per frame the output dropped
// because no render took it in time ("dropped"); OUT.raw gets the RGBA pixels (top
// row first) of each new frame (a render without the repeat or redraw
// flag), or the NV12 bytes of each handed-out buffer. At each end of file
// come the frame counters as last observed ("counters MISTIMED DELAYED") and
// the range of the speed corrections ("corrections AMIN AMAX VMIN VMAX").
#include <CoreVideo/CoreVideo.h>
#include <GL/glcorearb.h>
#include <OpenGL/OpenGL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qov/client.h"
#include "qov/render.h"
#include "video/image.h"
#include "video/out/dr_helper.h"
#include "video/out/render_context.h"
#include "video/out/vo.h"

namespace {

struct Client {
    FILE *log = nullptr, *raw = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    bool update = false, quit = false;
    double hz = 60;
    bool direct = false;
    bool advanced = false, objects = false;
    int w = 0, h = 0;
    int delay_ms = 0; // before each render
    // Observed on the event thread: the mistimed and late-presented frame
    // counts, and the lowest and highest audio and video speed corrections
    // while a file is loaded.
    int64_t mistimed = 0, delayed = 0;
    double corrections[2][2] = {{1, 1}, {1, 1}};
    bool loaded = false;
    int win_w = 0, win_h = 0; // answered window size, 0 none
    double scale = 0;         // answered display scale, 0 none
    std::vector<std::string> after_first; // "@" and "?" entries, in order
    std::vector<std::string> log_matches; // "log=" texts
    bool first_done = false;
    int renders = 0;
    double limit = 0; // seconds after the first frame's writes, 0 none

    void line(const std::string &text)
    {
        std::lock_guard<std::mutex> g(lock);
        fprintf(log, "%s\n", text.c_str());
        fflush(log);
    }
};

// GL fences the renderer created and deleted, counted through the entry
// points it loads.
std::atomic<int64_t> fences_created{0}, fences_deleted{0};
PFNGLFENCESYNCPROC real_fence_sync;
PFNGLDELETESYNCPROC real_delete_sync;

GLsync counted_fence_sync(GLenum condition, GLbitfield flags)
{
    GLsync fence = real_fence_sync(condition, flags);
    if (fence)
        fences_created++;
    return fence;
}

void counted_delete_sync(GLsync fence)
{
    if (fence)
        fences_deleted++;
    real_delete_sync(fence);
}

void *gl_proc(void *, const char *name)
{
    void *fn = qrb_cgl_get_proc_address(name);
    if (fn && !strcmp(name, "glFenceSync")) {
        real_fence_sync = reinterpret_cast<PFNGLFENCESYNCPROC>(fn);
        return reinterpret_cast<void *>(counted_fence_sync);
    }
    if (fn && !strcmp(name, "glDeleteSync")) {
        real_delete_sync = reinterpret_cast<PFNGLDELETESYNCPROC>(fn);
        return reinterpret_cast<void *>(counted_delete_sync);
    }
    return fn;
}

// A core-profile CGL context, current here.
bool make_gl_current()
{
    const CGLPixelFormatAttribute attributes[] = {
        kCGLPFAOpenGLProfile, static_cast<CGLPixelFormatAttribute>(kCGLOGLPVersion_3_2_Core), kCGLPFATerminator};
    CGLPixelFormatObj pix = nullptr;
    CGLContextObj ctx = nullptr;
    GLint count = 0;
    return !CGLChoosePixelFormat(attributes, &pix, &count) && pix && !CGLCreateContext(pix, nullptr, &ctx) &&
           !CGLSetCurrentContext(ctx);
}

template <class Fn>
Fn gl(const char *name)
{
    return reinterpret_cast<Fn>(qrb_cgl_get_proc_address(name));
}

// An RGBA8 framebuffer of the given size; its name.
GLuint make_fbo(int w, int h)
{
    GLuint tex = 0, fbo = 0;
    gl<PFNGLGENTEXTURESPROC>("glGenTextures")(1, &tex);
    gl<PFNGLBINDTEXTUREPROC>("glBindTexture")(GL_TEXTURE_2D, tex);
    gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D")(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers")(1, &fbo);
    gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, fbo);
    gl<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D")(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                                                 tex, 0);
    return fbo;
}

int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * INT64_C(1000000000) + ts.tv_nsec;
}

// The window requests a front end answers, recorded as lines.
int window_control(Client *c, uint32_t request, void *data)
{
    switch (request) {
    case VO_CTRL_UPDATE_WINDOW_TITLE:
        c->line(std::string("title ") + (const char *)data);
        return VO_RES_TRUE;
    case VO_CTRL_SET_CURSOR_VISIBILITY:
        c->line(std::string("cursor ") + (*(bool *)data ? "1" : "0"));
        return VO_RES_TRUE;
    case VO_CTRL_KILL_SCREENSAVER:
    case VO_CTRL_RESTORE_SCREENSAVER:
        c->line(request == VO_CTRL_KILL_SCREENSAVER ? "screensaver off" : "screensaver on");
        return VO_RES_TRUE;
    case VO_CTRL_GET_HIDPI_SCALE:
        if (c->scale <= 0)
            break;
        *(double *)data = c->scale;
        return VO_RES_TRUE;
    case VO_CTRL_GET_WINDOW_SIZE:
        if (!c->win_w)
            break;
        ((int *)data)[0] = c->win_w;
        ((int *)data)[1] = c->win_h;
        return VO_RES_TRUE;
    case VO_CTRL_SET_WINDOW_SIZE:
        c->win_w = ((int *)data)[0];
        c->win_h = ((int *)data)[1];
        c->line("set-window " + std::to_string(c->win_w) + " " + std::to_string(c->win_h));
        return VO_RES_TRUE;
    }
    return VO_RES_NOT_IMPLEMENTED;
}

// The property writes and reads asked for after the first new frame.
void after_first_frame(Client *c, qov_handle *h)
{
    for (const std::string &entry : c->after_first) {
        std::string opt = entry.substr(1);
        if (entry[0] == '?') {
            char *v = nullptr;
            int r = qov_get_property(h, opt.c_str(), QOV_FORMAT_STRING, &v);
            c->line("prop " + opt + " " + (r < 0 ? "error " + std::to_string(r) : std::string(v)));
            qov_free(v);
            continue;
        }
        size_t eq = opt.find('=');
        int r = eq == std::string::npos ? -1
                                        : qov_set_property_string(h, opt.substr(0, eq).c_str(),
                                                                  opt.substr(eq + 1).c_str());
        c->line("set " + opt + " " + std::to_string(r));
    }
    if (c->limit <= 0)
        return;
    {
        std::unique_lock<std::mutex> g(c->lock);
        if (c->wake.wait_for(g, std::chrono::duration<double>(c->limit), [&] { return c->quit; }))
            return;
    }
    c->line("limit");
    const char *quit[] = {"quit", nullptr};
    qov_command(h, quit);
}

int control(vo *v, void *p, int *, uint32_t request, void *data)
{
    Client *c = (Client *)p;
    if (request == VO_CTRL_GET_DISPLAY_FPS) {
        *(double *)data = c->hz;
        c->line("display-fps");
        return VO_RES_TRUE;
    }
    if (request == VO_CTRL_RECONFIG)
        c->line("window " + std::to_string(v->dwidth) + " " + std::to_string(v->dheight));
    return window_control(c, request, data);
}

void on_update(void *p)
{
    Client *c = (Client *)p;
    std::lock_guard<std::mutex> g(c->lock);
    c->update = true;
    c->wake.notify_all();
}

// Writes the NV12 planes of a handed-out buffer and releases it.
void write_pixel_buffer(Client *c, CVPixelBufferRef buf)
{
    CVPixelBufferLockBaseAddress(buf, kCVPixelBufferLock_ReadOnly);
    for (size_t plane = 0; plane < CVPixelBufferGetPlaneCount(buf); plane++) {
        const uint8_t *base = (const uint8_t *)CVPixelBufferGetBaseAddressOfPlane(buf, plane);
        size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buf, plane);
        size_t row = CVPixelBufferGetWidthOfPlane(buf, plane) * (plane ? 2 : 1);
        for (size_t y = 0; y < CVPixelBufferGetHeightOfPlane(buf, plane); y++)
            fwrite(base + y * stride, 1, row, c->raw);
    }
    CVPixelBufferUnlockBaseAddress(buf, kCVPixelBufferLock_ReadOnly);
    CVPixelBufferRelease(buf);
}

// One render of the waiting frame, its record, and the swap report at the
// next tick of the simulated display.
void render_one(Client *c, qov_render_context *rc, GLuint fbo, int64_t start)
{
    qov_render_frame_info info = {};
    qov_render_context_get_info(rc, {QOV_RENDER_PARAM_NEXT_FRAME_INFO, &info});
    qov_opengl_fbo target = {(int)fbo, c->w, c->h, 0};
    qov_ostrel_frame direct = {};
    // Unflipped, the picture's top row lands at the framebuffer's first row
    // as glReadPixels reads it.
    qov_render_param params[] = {{QOV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {c->direct ? QOV_RENDER_PARAM_DIRECT_FRAME : QOV_RENDER_PARAM_INVALID, &direct},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    // The frame this render takes (the waiting one, else the last one again);
    // looked at here because a slow render lets the output move on.
    double pts = -1;
    pthread_mutex_lock(&rc->lock);
    vo_frame *taken = rc->next_frame ? rc->next_frame : rc->cur_frame;
    if (taken && taken->current)
        pts = taken->current->pts;
    pthread_mutex_unlock(&rc->lock);
    if (qov_render_context_render(rc, params) < 0) {
        c->line("render-failed");
        return;
    }
    char text[96];
    bool fresh = !(info.flags & (QOV_RENDER_FRAME_INFO_REPEAT | QOV_RENDER_FRAME_INFO_REDRAW));
    // A frame that does not qualify for the hand-out was drawn as usual.
    if (direct.buffer) {
        snprintf(text, sizeof(text), "direct %.6f %d", direct.pts, direct.rotate);
        write_pixel_buffer(c, (CVPixelBufferRef)direct.buffer);
    } else {
        snprintf(text, sizeof(text), "render %.6f %llu", pts, (unsigned long long)info.flags);
        if (fresh && pts >= 0) {
            std::vector<uint8_t> px((size_t)c->w * c->h * 4);
            gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, fbo);
            gl<PFNGLREADPIXELSPROC>("glReadPixels")(0, 0, c->w, c->h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            fwrite(px.data(), 1, px.size(), c->raw);
        }
    }
    c->line(text);
    if (c->objects) {
        snprintf(text, sizeof(text), "objects %lld %lld", rc->dr ? (long long)dr_helper_in_flight(rc->dr) : 0LL,
                 (long long)(fences_created - fences_deleted));
        c->line(text);
    }
    c->renders++;
    int64_t period = (int64_t)(1e9 / c->hz);
    int64_t next = start + ((now_ns() - start) / period + 1) * period;
    timespec ts = {(time_t)(next / 1000000000), (long)(next % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    qov_render_context_report_swap(rc);
}

// Observation ids of the counters and corrections.
enum { OBSERVE_MISTIMED = 1, OBSERVE_DELAYED, OBSERVE_AUDIO_CORRECTION, OBSERVE_VIDEO_CORRECTION };

void observe_timing(qov_handle *h)
{
    qov_observe_property(h, OBSERVE_MISTIMED, "mistimed-frame-count", QOV_FORMAT_INT64);
    qov_observe_property(h, OBSERVE_DELAYED, "vo-delayed-frame-count", QOV_FORMAT_INT64);
    qov_observe_property(h, OBSERVE_AUDIO_CORRECTION, "audio-speed-correction", QOV_FORMAT_DOUBLE);
    qov_observe_property(h, OBSERVE_VIDEO_CORRECTION, "video-speed-correction", QOV_FORMAT_DOUBLE);
}

void note_timing(Client *c, uint64_t id, const qov_event_property *p)
{
    if (p->format == QOV_FORMAT_INT64 && id == OBSERVE_MISTIMED)
        c->mistimed = *(int64_t *)p->data;
    if (p->format == QOV_FORMAT_INT64 && id == OBSERVE_DELAYED)
        c->delayed = *(int64_t *)p->data;
    if (c->loaded && p->format == QOV_FORMAT_DOUBLE &&
        (id == OBSERVE_AUDIO_CORRECTION || id == OBSERVE_VIDEO_CORRECTION)) {
        double v = *(double *)p->data, *range = c->corrections[id == OBSERVE_VIDEO_CORRECTION];
        range[0] = v < range[0] ? v : range[0];
        range[1] = v > range[1] ? v : range[1];
    }
}

void write_timing(Client *c)
{
    char text[160];
    snprintf(text, sizeof(text), "counters %lld %lld", (long long)c->mistimed, (long long)c->delayed);
    c->line(text);
    snprintf(text, sizeof(text), "corrections %.6f %.6f %.6f %.6f", c->corrections[0][0], c->corrections[0][1],
             c->corrections[1][0], c->corrections[1][1]);
    c->line(text);
}

// Records end-file events; the player quitting ends the render loop.
void read_events(Client *c, qov_handle *h)
{
    for (;;) {
        qov_event *ev = qov_wait_event(h, -1);
        if (ev->event_id == QOV_EVENT_PROPERTY_CHANGE)
            note_timing(c, ev->reply_userdata, (qov_event_property *)ev->data);
        c->loaded = (c->loaded || ev->event_id == QOV_EVENT_FILE_LOADED) && ev->event_id != QOV_EVENT_END_FILE;
        if (ev->event_id == QOV_EVENT_END_FILE) {
            qov_event_end_file *e = (qov_event_end_file *)ev->data;
            c->line("end-file " + std::to_string((int)e->reason) + " " + std::to_string(e->error));
            write_timing(c);
        }
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE) {
            std::string text = ((qov_event_log_message *)ev->data)->text;
            if (text.find("not being called or stuck") != std::string::npos)
                c->line("dropped");
            for (const std::string &m : c->log_matches)
                if (text.find(m) != std::string::npos)
                    c->line("log " + text.substr(0, text.find_last_not_of('\n') + 1));
        }
        if (ev->event_id == QOV_EVENT_SHUTDOWN) {
            std::lock_guard<std::mutex> g(c->lock);
            c->quit = true;
            c->wake.notify_all();
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    Client c;
    if (argc < 4 || sscanf(argv[2], "%dx%d", &c.w, &c.h) != 2)
        return 2;
    std::string out = argv[1];
    c.log = fopen((out + ".txt").c_str(), "w");
    c.raw = fopen((out + ".raw").c_str(), "wb");
    if (!c.log || !c.raw || !make_gl_current())
        return 3;
    qov_handle *h = qov_create();
    qov_set_option_string(h, "vo", "libqov");
    qov_set_option_string(h, "idle", "once"); // quits once the file ends
    std::vector<std::string> late;
    for (int n = 4; n < argc; n++) {
        std::string opt = argv[n];
        if (opt[0] == '+') {
            late.push_back(opt.substr(1));
            continue;
        }
        if (opt[0] == '@' || opt[0] == '?') {
            c.after_first.push_back(opt);
            continue;
        }
        size_t eq = opt.find('=');
        std::string name = opt.substr(0, eq), value = eq == std::string::npos ? "yes" : opt.substr(eq + 1);
        if (name == "hz")
            c.hz = atof(value.c_str());
        else if (name == "direct")
            c.direct = value == "1";
        else if (name == "win")
            sscanf(value.c_str(), "%dx%d", &c.win_w, &c.win_h);
        else if (name == "scale")
            c.scale = atof(value.c_str());
        else if (name == "advanced")
            c.advanced = value == "1";
        else if (name == "objects")
            c.objects = value == "1";
        else if (name == "log")
            c.log_matches.push_back(value);
        else if (name == "limit")
            c.limit = atof(value.c_str());
        else if (name == "delay")
            c.delay_ms = atoi(value.c_str());
        else if (qov_set_option_string(h, name.c_str(), value.c_str()) < 0)
            fprintf(stderr, "option %s refused\n", name.c_str());
    }
    if (qov_initialize(h) < 0)
        return 4;
    qov_request_log_messages(h, "v");
    observe_timing(h);
    qov_opengl_init_params init = {gl_proc, nullptr};
    int advanced = c.advanced;
    qov_render_param params[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)QOV_RENDER_API_TYPE_OPENGL},
                                 {QOV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                 {QOV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    qov_render_context *rc = nullptr;
    if (qov_render_context_create(&rc, h, params) < 0)
        return 5;
    qv_render_context_set_control_callback(rc, control, &c);
    qov_render_context_set_update_callback(rc, on_update, &c);
    for (const std::string &opt : late) {
        size_t eq = opt.find('=');
        if (eq == std::string::npos ||
            qov_set_property_string(h, opt.substr(0, eq).c_str(), opt.substr(eq + 1).c_str()) < 0)
            fprintf(stderr, "option %s refused\n", opt.c_str());
    }
    GLuint fbo = make_fbo(c.w, c.h);
    std::thread events(read_events, &c, h);
    const char *load[] = {"loadfile", argv[3], nullptr};
    qov_command(h, load);
    int64_t start = now_ns();
    std::thread setter;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(c.lock);
            c.wake.wait(g, [&] { return c.update || c.quit; });
            if (c.quit)
                break;
            c.update = false;
        }
        if (c.delay_ms && c.renders > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
            std::lock_guard<std::mutex> g(c.lock);
            if (c.quit)
                break;
        }
        if (qov_render_context_update(rc) & QOV_RENDER_UPDATE_FRAME)
            render_one(&c, rc, fbo, start);
        // Off this thread: the writes may wait for the output, which may
        // wait for the next render.
        if (!c.first_done && c.renders > 0) {
            c.first_done = true;
            setter = std::thread(after_first_frame, &c, h);
        }
    }
    events.join();
    if (setter.joinable())
        setter.join();
    qov_render_context_free(rc);
    if (c.objects) {
        char text[96];
        snprintf(text, sizeof(text), "fences %lld %lld", (long long)fences_created.load(),
                 (long long)fences_deleted.load());
        c.line(text);
    }
    qov_terminate_destroy(h);
    fclose(c.log);
    fclose(c.raw);
    return 0;
}
