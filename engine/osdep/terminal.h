// The process's terminal: key-by-key input on the thread "terminal/input"
// while the process is in the foreground, job control, quit signals, and the
// terminal's size.
#pragma once

#include <stdbool.h>

struct qv_input_ctx;

// Opens the terminal and installs the job-control handlers; once per process
// until terminal_uninit.
void terminal_init(void);
// Starts reading keys into ictx and turns SIGINT, SIGQUIT and SIGTERM into
// the command "quit 4".
void terminal_setup_getch(struct qv_input_ctx *ictx);
// Stops the reader and restores the terminal and the signal handlers.
void terminal_uninit(void);

// Keys are read and the process is not in the terminal's foreground group.
bool terminal_in_background(void);
// Nothing is written when the size is not known.
void terminal_get_size(int *w, int *h);
void terminal_get_size2(int *rows, int *cols, int *px_width, int *px_height);
void terminal_set_mouse_input(bool enable);
