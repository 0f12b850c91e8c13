// The terminal on POSIX systems: key-by-key mode while the process is in the
// foreground, the reader thread that decodes terminal byte sequences into
// key codes, X10 mouse reports, job control and quit signals.
#include "osdep/terminal.h"
#include "osdep/terminal_decode.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "input/input.h"
#include "input/keycodes.h"
#include "misc/bstr.h"
#include "misc/qv_assert.h"
#include "osdep/io.h"
#include "osdep/threads.h"

// A lone ESC is taken as the key only after this long without more input.
#define ESC_TIMEOUT_MS 100
// Coming back to the foreground is noticed within this time.
#define INPUT_TIMEOUT_MS 1000

#define INPUT_BUFFER_SIZE 256

static bool getch2_enabled;
static std::atomic<bool> read_terminal;
static bool getch2_active;
static struct termios tio_orig;
static std::atomic<int> tty_in{-1}, tty_out{-1};

static int stop_cont_pipe[2] = {-1, -1};
static int death_pipe[2] = {-1, -1};

static struct qv_input_ctx *input_ctx;
static pthread_t input_thread;

static struct termbuf {
    unsigned char b[INPUT_BUFFER_SIZE];
    size_t len;
    int mods;
} buf;

struct key_entry {
    const char *seq;
    int code;
    const char *replace = nullptr; // the modifier rows: the sequence becomes this
    int skip = 0;                  // bytes that follow the sequence and belong to it
    int mouse = 0;                 // 0 none, 1 position and key, 2 position only
};

#define MOD_SHIFT QV_KEY_MODIFIER_SHIFT
#define MOD_CTRL QV_KEY_MODIFIER_CTRL
#define MOD_ALT QV_KEY_MODIFIER_ALT
#define FKEY(n) (QV_KEY_F + (n))

static const struct key_entry keys[] = {
    {"\010", QV_KEY_BS},
    {"\011", QV_KEY_TAB},
    {"\012", QV_KEY_ENTER},
    {"\177", QV_KEY_BS},

    {"\033[1~", QV_KEY_HOME},
    {"\033[2~", QV_KEY_INS},
    {"\033[3~", QV_KEY_DEL},
    {"\033[4~", QV_KEY_END},
    {"\033[5~", QV_KEY_PGUP},
    {"\033[6~", QV_KEY_PGDWN},
    {"\033[7~", QV_KEY_HOME},
    {"\033[8~", QV_KEY_END},

    {"\033[11~", FKEY(1)},
    {"\033[12~", FKEY(2)},
    {"\033[13~", FKEY(3)},
    {"\033[14~", FKEY(4)},
    {"\033[15~", FKEY(5)},
    {"\033[17~", FKEY(6)},
    {"\033[18~", FKEY(7)},
    {"\033[19~", FKEY(8)},
    {"\033[20~", FKEY(9)},
    {"\033[21~", FKEY(10)},
    {"\033[23~", FKEY(11)},
    {"\033[24~", FKEY(12)},

    {"\033OA", QV_KEY_UP},
    {"\033OB", QV_KEY_DOWN},
    {"\033OC", QV_KEY_RIGHT},
    {"\033OD", QV_KEY_LEFT},
    {"\033[A", QV_KEY_UP},
    {"\033[B", QV_KEY_DOWN},
    {"\033[C", QV_KEY_RIGHT},
    {"\033[D", QV_KEY_LEFT},
    {"\033[E", QV_KEY_KPBEGIN},
    {"\033[F", QV_KEY_END},
    {"\033[H", QV_KEY_HOME},

    {"\033[[A", FKEY(1)},
    {"\033[[B", FKEY(2)},
    {"\033[[C", FKEY(3)},
    {"\033[[D", FKEY(4)},
    {"\033[[E", FKEY(5)},

    {"\033OE", QV_KEY_KP5},
    {"\033OM", QV_KEY_KPENTER},
    {"\033OP", FKEY(1)},
    {"\033OQ", FKEY(2)},
    {"\033OR", FKEY(3)},
    {"\033OS", FKEY(4)},

    {"\033Oa", MOD_CTRL | QV_KEY_UP},
    {"\033Ob", MOD_CTRL | QV_KEY_DOWN},
    {"\033Oc", MOD_CTRL | QV_KEY_RIGHT},
    {"\033Od", MOD_CTRL | QV_KEY_LEFT},
    {"\033Oj", QV_KEY_KPMULTIPLY},
    {"\033Ok", QV_KEY_KPADD},
    {"\033Om", QV_KEY_KPSUBTRACT},
    {"\033On", QV_KEY_KPDEC},
    {"\033Oo", QV_KEY_KPDIVIDE},
    {"\033Op", QV_KEY_KP0},
    {"\033Oq", QV_KEY_KP1},
    {"\033Or", QV_KEY_KP2},
    {"\033Os", QV_KEY_KP3},
    {"\033Ot", QV_KEY_KP4},
    {"\033Ou", QV_KEY_KP5},
    {"\033Ov", QV_KEY_KP6},
    {"\033Ow", QV_KEY_KP7},
    {"\033Ox", QV_KEY_KP8},
    {"\033Oy", QV_KEY_KP9},

    {"\033[a", MOD_SHIFT | QV_KEY_UP},
    {"\033[b", MOD_SHIFT | QV_KEY_DOWN},
    {"\033[c", MOD_SHIFT | QV_KEY_RIGHT},
    {"\033[d", MOD_SHIFT | QV_KEY_LEFT},
    {"\033[2^", MOD_CTRL | QV_KEY_INS},
    {"\033[3^", MOD_CTRL | QV_KEY_DEL},
    {"\033[5^", MOD_CTRL | QV_KEY_PGUP},
    {"\033[6^", MOD_CTRL | QV_KEY_PGDWN},
    {"\033[7^", MOD_CTRL | QV_KEY_HOME},
    {"\033[8^", MOD_CTRL | QV_KEY_END},

    {"\033[1;2", MOD_SHIFT, "\033["},
    {"\033[1;3", MOD_ALT, "\033["},
    {"\033[1;5", MOD_CTRL, "\033["},
    {"\033[1;4", MOD_ALT | MOD_SHIFT, "\033["},
    {"\033[1;6", MOD_CTRL | MOD_SHIFT, "\033["},
    {"\033[1;7", MOD_CTRL | MOD_ALT, "\033["},
    {"\033[1;8", MOD_CTRL | MOD_ALT | MOD_SHIFT, "\033["},

    {"\033[29~", QV_KEY_MENU},
    {"\033[Z", MOD_SHIFT | QV_KEY_TAB},

    {"\033[M ", QV_MBTN_LEFT | QV_KEY_STATE_DOWN, nullptr, 2, 1},
    {"\033[M!", QV_MBTN_MID | QV_KEY_STATE_DOWN, nullptr, 2, 1},
    {"\033[M\"", QV_MBTN_RIGHT | QV_KEY_STATE_DOWN, nullptr, 2, 1},
    {"\033[M#", QV_INPUT_RELEASE_ALL, nullptr, 2, 1},
    {"\033[M`", QV_WHEEL_UP, nullptr, 2, 1},
    {"\033[Ma", QV_WHEEL_DOWN, nullptr, 2, 1},
    {"\033[M@", QV_MBTN_LEFT | QV_KEY_STATE_DOWN, nullptr, 2, 2},
    {"\033[MA", QV_MBTN_MID | QV_KEY_STATE_DOWN, nullptr, 2, 2},
    {"\033[MB", QV_MBTN_RIGHT | QV_KEY_STATE_DOWN, nullptr, 2, 2},
    {"\033[MC", QV_INPUT_RELEASE_ALL, nullptr, 2, 2},
};

// Drops bytes from the front of the buffer, and the modifiers gathered for them.
static void skip_buf(struct termbuf *b, size_t count)
{
    qv_assert(count <= b->len);
    memmove(&b->b[0], &b->b[count], b->len - count);
    b->len -= count;
    b->mods = 0;
}

// The character cell size in pixels, 0 when the terminal does not say.
static void get_cell_size(int *cell_w, int *cell_h)
{
    *cell_w = *cell_h = 0;
    struct winsize ws;
    if (ioctl(tty_in, TIOCGWINSZ, &ws) < 0 || !ws.ws_row || !ws.ws_col || !ws.ws_xpixel ||
        !ws.ws_ypixel)
        return;
    *cell_w = ws.ws_xpixel / ws.ws_col;
    *cell_h = ws.ws_ypixel / ws.ws_row;
}

// Decodes what the buffer holds; bytes of an unfinished sequence stay for
// the next call. With timeout, a lone ESC is taken as the key.
static void process_input(struct qv_input_ctx *ictx, bool timeout)
{
    while (buf.len) {
        if (timeout && buf.b[0] == '\033' && (buf.len == 1 || buf.b[1] == '\033')) {
            qv_input_put_key(ictx, QV_KEY_ESC);
            skip_buf(&buf, 1);
            continue;
        }

        int utf8_len = bstr_parse_utf8_code_length(buf.b[0]);
        if (utf8_len > 1) {
            if (buf.len < (size_t)utf8_len)
                return;
            qv_input_put_key_utf8(ictx, buf.mods, bstr_from(buf.b, utf8_len));
            skip_buf(&buf, utf8_len);
            continue;
        }

        const struct key_entry *match = nullptr;
        for (size_t n = 0; n < sizeof(keys) / sizeof(keys[0]); n++) {
            size_t seq_len = strlen(keys[n].seq);
            if (memcmp(keys[n].seq, buf.b, seq_len < buf.len ? seq_len : buf.len) == 0) {
                if (match)
                    return; // ambiguous until more bytes arrive
                match = &keys[n];
            }
        }

        if (match) {
            size_t seq_len = strlen(match->seq);
            size_t seq_size = seq_len + match->skip;
            if (buf.len < seq_size)
                return;

            if (match->replace) {
                size_t rep = strlen(match->replace);
                qv_assert(rep <= seq_len);
                memcpy(buf.b, match->replace, rep);
                memmove(buf.b + rep, buf.b + seq_len, buf.len - seq_len);
                buf.len = rep + buf.len - seq_len;
                buf.mods |= match->code;
                continue;
            }

            if (match->mouse && seq_size >= 6) {
                int cell_w, cell_h;
                get_cell_size(&cell_w, &cell_h);
                int x = buf.b[seq_len], y = buf.b[seq_len + 1];
                qv_input_set_mouse_pos(ictx, (int)(cell_w * (x - 32.5)), (int)(cell_h * (y - 32.5)),
                                       false);
            }
            if (match->mouse != 2)
                qv_input_put_key(ictx, match->code | buf.mods);
            skip_buf(&buf, seq_size);
            continue;
        }

        if (buf.len >= 3 && buf.b[0] == '\033' && buf.b[1] == '[' && buf.b[2] == 'M') {
            // An X10 mouse report of a kind not listed.
            skip_buf(&buf, buf.len);
            return;
        }

        if (buf.len >= 2 && buf.b[0] == '\033' && buf.b[1] == '[') {
            // Another control sequence: drop it up to its final byte.
            if (buf.len < 3)
                return;
            size_t n = 2;
            while (n < buf.len && !(buf.b[n] >= 0x40 && buf.b[n] <= 0x7E))
                n++;
            if (n == buf.len)
                return;
            skip_buf(&buf, n + 1);
            continue;
        }

        int mods = 0;
        if (buf.b[0] == '\033') {
            skip_buf(&buf, 1);
            if (!buf.len)
                return;
            if (buf.b[0] == 0 || buf.b[0] >= 0x7F) {
                skip_buf(&buf, buf.len);
                return;
            }
            mods |= MOD_ALT;
        }

        int c = buf.b[0];
        skip_buf(&buf, 1);
        if (c < 0x20) {
            // Control characters are Ctrl with a letter or digit.
            c += c <= 0x1A ? 0x60 : 0x18;
            mods |= MOD_CTRL;
        }
        qv_input_put_key(ictx, c | mods);
    }
}

static void enable_kx(bool enable)
{
    // Keypad application mode, so keypad keys send their own sequences.
    if (isatty(tty_out)) {
        const char *cmd = enable ? "\033=" : "\033>";
        (void)!write(tty_out, cmd, strlen(cmd));
    }
}

static void do_activate_getch2(void)
{
    if (getch2_active || !read_terminal)
        return;
    enable_kx(true);
    struct termios tio_new;
    tcgetattr(tty_in, &tio_new);
    tio_new.c_lflag &= ~(ICANON | ECHO);
    tio_new.c_cc[VMIN] = 1;
    tio_new.c_cc[VTIME] = 0;
    tcsetattr(tty_in, TCSANOW, &tio_new);
    getch2_active = true;
}

static void do_deactivate_getch2(void)
{
    if (!getch2_active)
        return;
    enable_kx(false);
    tcsetattr(tty_in, TCSANOW, &tio_orig);
    getch2_active = false;
}

// Key-by-key mode in the foreground, the terminal's own mode in the background.
static void getch2_poll(void)
{
    if (!getch2_enabled)
        return;
    if (tcgetpgrp(tty_in) == getpgrp())
        do_activate_getch2();
    else
        do_deactivate_getch2();
}

static void write_signal_byte(int fd, char byte)
{
    (void)!write(fd, &byte, 1);
}

static void stop_cont_sighandler(int signum)
{
    int saved_errno = errno;
    write_signal_byte(stop_cont_pipe[1], signum == SIGCONT ? 1 : 0);
    errno = saved_errno;
}

static void quit_request_sighandler(int signum)
{
    (void)signum;
    int saved_errno = errno;
    write_signal_byte(death_pipe[1], 1);
    errno = saved_errno;
}

static void setsigaction(int signo, void (*handler)(int), int flags, bool do_mask)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = handler;
    if (do_mask)
        sigfillset(&sa.sa_mask);
    else
        sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | flags;
    sigaction(signo, &sa, nullptr);
}

static void close_pipe(int p[2])
{
    for (int n = 0; n < 2; n++) {
        if (p[n] >= 0)
            close(p[n]);
        p[n] = -1;
    }
}

static void close_tty(void)
{
    if (tty_in >= 0 && tty_in != STDIN_FILENO)
        close(tty_in);
    tty_in = -1;
    tty_out = -1;
}

static void *terminal_thread(void *ptr)
{
    (void)ptr;
    qv_thread_set_name("terminal/input");
    while (true) {
        getch2_poll();
        bool in_fg = tcgetpgrp(tty_in) == getpgrp();
        struct pollfd fds[3] = {
            {death_pipe[0], POLLIN, 0},
            {stop_cont_pipe[0], POLLIN, 0},
            {tty_in, POLLIN, 0},
        };
        int r = polldev(fds, read_terminal && in_fg ? 3 : 2,
                        buf.len ? ESC_TIMEOUT_MS : INPUT_TIMEOUT_MS);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            do_deactivate_getch2();
            break;
        }
        if (fds[1].revents & POLLIN) {
            char c = -1;
            if (read(stop_cont_pipe[0], &c, 1) == 1) {
                if (c == 1) {
                    getch2_poll();
                } else if (c == 0) {
                    // Stopped: give the terminal back before the process stops.
                    do_deactivate_getch2();
                    if (isatty(STDERR_FILENO))
                        (void)!write(STDERR_FILENO, "\033[?25h", 6);
                    raise(SIGSTOP);
                }
            }
        }
        if (fds[2].revents) {
            ssize_t retval = read(tty_in, &buf.b[buf.len], INPUT_BUFFER_SIZE - buf.len);
            if (retval < 0 && errno != EINTR && errno != EAGAIN && errno != EIO)
                break;
            if (retval == 0)
                break;
            if (retval > 0) {
                buf.len += retval;
                process_input(input_ctx, false);
            }
        }
        if (r == 0)
            process_input(input_ctx, true);
    }
    char c = 0;
    if (read(death_pipe[0], &c, 1) == 1 && c == 1) {
        struct qv_cmd *cmd = qv_input_parse_cmd(input_ctx, bstr0("quit 4"), "");
        if (cmd)
            qv_input_queue_cmd(input_ctx, cmd);
    }
    return nullptr;
}

void terminal_init(void)
{
    qv_assert(!getch2_enabled);
    getch2_enabled = true;

    if (qv_make_wakeup_pipe(stop_cont_pipe) < 0) {
        getch2_enabled = false;
        return;
    }

    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        tty_in = fd;
        tty_out = fd;
    } else {
        tty_in = STDIN_FILENO;
        tty_out = STDOUT_FILENO;
    }
    tcgetattr(tty_in, &tio_orig);

    setsigaction(SIGCONT, stop_cont_sighandler, 0, true);
    setsigaction(SIGTSTP, stop_cont_sighandler, 0, true);
    setsigaction(SIGTTIN, SIG_IGN, 0, true);
    setsigaction(SIGTTOU, SIG_IGN, 0, true);

    getch2_poll();
}

void terminal_setup_getch(struct qv_input_ctx *ictx)
{
    if (!getch2_enabled || input_ctx)
        return;
    if (qv_make_wakeup_pipe(death_pipe) < 0)
        return;

    read_terminal = isatty(tty_in) && isatty(STDOUT_FILENO);
    input_ctx = ictx;
    if (pthread_create(&input_thread, nullptr, terminal_thread, nullptr)) {
        input_ctx = nullptr;
        close_pipe(death_pipe);
        close_pipe(stop_cont_pipe);
        close_tty();
        return;
    }

    // A second SIGINT takes the default action, so a stuck player can still be ended.
    setsigaction(SIGINT, quit_request_sighandler, SA_RESETHAND, false);
    setsigaction(SIGQUIT, quit_request_sighandler, 0, true);
    setsigaction(SIGTERM, quit_request_sighandler, 0, true);
}

void terminal_uninit(void)
{
    if (!getch2_enabled)
        return;

    const int signals[] = {SIGCONT, SIGTSTP, SIGINT, SIGQUIT, SIGTERM, SIGTTIN, SIGTTOU};
    for (int sig : signals)
        setsigaction(sig, SIG_DFL, 0, false);

    if (input_ctx) {
        write_signal_byte(death_pipe[1], 0);
        pthread_join(input_thread, nullptr);
    }
    close_pipe(death_pipe);
    close_pipe(stop_cont_pipe);
    input_ctx = nullptr;

    do_deactivate_getch2();
    close_tty();

    getch2_enabled = false;
    read_terminal = false;
}

bool terminal_in_background(void)
{
    return read_terminal && tcgetpgrp(STDERR_FILENO) != getpgrp();
}

void terminal_get_size(int *w, int *h)
{
    struct winsize ws;
    if (ioctl(tty_in, TIOCGWINSZ, &ws) < 0 || !ws.ws_row || !ws.ws_col)
        return;
    *w = ws.ws_col;
    *h = ws.ws_row;
}

void terminal_get_size2(int *rows, int *cols, int *px_width, int *px_height)
{
    struct winsize ws;
    if (ioctl(tty_in, TIOCGWINSZ, &ws) < 0 || !ws.ws_row || !ws.ws_col || !ws.ws_xpixel ||
        !ws.ws_ypixel)
        return;
    *rows = ws.ws_row;
    *cols = ws.ws_col;
    *px_width = ws.ws_xpixel;
    *px_height = ws.ws_ypixel;
}

void terminal_set_mouse_input(bool enable)
{
    fputs(enable ? "\033[?1003h" : "\033[?1003l", stdout);
    fflush(stdout);
}

void terminal_decode_input(struct qv_input_ctx *ictx, const unsigned char *data, size_t len,
                           bool pause_at_end)
{
    buf.len = 0;
    buf.mods = 0;
    while (len) {
        size_t room = INPUT_BUFFER_SIZE - buf.len;
        if (!room)
            break; // the reader stops on a full buffer as well
        size_t chunk = len < room ? len : room;
        memcpy(&buf.b[buf.len], data, chunk);
        buf.len += chunk;
        data += chunk;
        len -= chunk;
        process_input(ictx, false);
    }
    if (pause_at_end)
        process_input(ictx, true);
    buf.len = 0;
}
