// Reads keys from its controlling terminal and writes what arrives to
// descriptor 3, one line each: "key <hex code>", "mouse <x> <y>",
// "cmd <command>". With the argument "size" it first writes the terminal's
// sizes. Ctrl+B moves it to the terminal's background and back, reporting the
// terminal mode each time ("background canonical=1", "foreground canonical=0").
// Ctrl+D ends it after restoring the terminal ("uninit canonical=<0|1>").
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "input/input.h"
#include "osdep/io.h"
#include "osdep/terminal.h"
#include "ta/ta.h"

static int wakeup_pipe[2];

static void wakeup(void *ctx)
{
    (void)ctx;
    char c = 0;
    (void)!write(wakeup_pipe[1], &c, 1);
}

static bool canonical(void)
{
    struct termios tio;
    return tcgetattr(STDIN_FILENO, &tio) == 0 && (tio.c_lflag & ICANON);
}

static void wait_for_mode(bool want_canonical)
{
    for (int n = 0; n < 10000 && canonical() != want_canonical; n++)
        usleep(1000);
}

// Hands the terminal to another process group and takes it back.
static void visit_background(void)
{
    pid_t other = fork();
    if (other == 0) {
        setpgid(0, 0);
        pause();
        _exit(0);
    }
    setpgid(other, other);
    tcsetpgrp(STDIN_FILENO, other);
    wait_for_mode(true);
    dprintf(3, "background canonical=%d\n", canonical());
    tcsetpgrp(STDIN_FILENO, getpgrp());
    wait_for_mode(false);
    dprintf(3, "foreground canonical=%d\n", canonical());
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

int main(int argc, char **argv)
{
    if (qv_make_wakeup_pipe(wakeup_pipe) < 0)
        return 1;
    terminal_init();
    if (argc > 1 && strcmp(argv[1], "size") == 0) {
        int w = -1, h = -1, rows = -1, cols = -1, pw = -1, ph = -1;
        terminal_get_size(&w, &h);
        terminal_get_size2(&rows, &cols, &pw, &ph);
        dprintf(3, "size %d %d\nsize2 %d %d %d %d\n", w, h, rows, cols, pw, ph);
    }

    qv_input_ctx *ictx = qv_input_init(nullptr, nullptr);
    qv_input_record_events(ictx, true);
    qv_input_set_wakeup_cb(ictx, wakeup, nullptr);
    terminal_setup_getch(ictx);
    // The reader switches the terminal to key-by-key mode on its first pass.
    wait_for_mode(false);
    dprintf(3, "ready\n");

    for (;;) {
        struct pollfd pfd = {wakeup_pipe[0], POLLIN, 0};
        poll(&pfd, 1, -1);
        qv_flush_wakeup_pipe(wakeup_pipe[0]);
        int num = 0;
        qv_input_event *events = qv_input_take_events(ictx, nullptr, &num);
        bool quit = false, background = false;
        for (int n = 0; n < num; n++) {
            if (events[n].kind == QV_INPUT_EVENT_MOUSE_POS)
                dprintf(3, "mouse %d %d\n", events[n].x, events[n].y);
            else
                dprintf(3, "key %x\n", (unsigned)events[n].code);
            quit |= events[n].code == ('d' | QV_KEY_MODIFIER_CTRL);
            background |= events[n].code == ('b' | QV_KEY_MODIFIER_CTRL);
        }
        ta_free(events);
        while (qv_cmd *cmd = qv_input_read_cmd(ictx)) {
            // The context's own mouse handling (moves, window dragging) is
            // not what the terminal reader sent.
            bool own = (cmd->def && cmd->def->is_ignore) || strcmp(cmd->name, "begin-vo-dragging") == 0;
            if (!own)
                dprintf(3, "cmd %s\n", cmd->source_text);
            ta_free(cmd);
        }
        if (background)
            visit_background();
        if (quit) {
            terminal_uninit();
            dprintf(3, "uninit canonical=%d\n", canonical());
            ta_free(ictx);
            return 0;
        }
    }
}
