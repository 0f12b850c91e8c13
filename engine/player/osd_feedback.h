// On-screen and terminal feedback: OSD messages, the OSD bar and function
// symbol, the status line, the terminal block, the window and terminal
// titles and the taskbar state. Core thread (or core lock) only.
#pragma once

#include <stdbool.h>

struct QVContext;
struct track;

// Bits of add_osd_seek_info, raised by seeks and playlist steps.
enum {
    OSD_SEEK_INFO_BAR = 1,
    OSD_SEEK_INFO_TEXT = 2,
    OSD_SEEK_INFO_CHAPTER_TEXT = 4,
    OSD_SEEK_INFO_CURRENT_FILE = 8,
};

// Function symbols of the OSD symbol font.
enum {
    OSD_PLAY = 1,
    OSD_PAUSE = 2,
    OSD_REW = 4,
    OSD_FFW = 5,
    OSD_CLOCK = 6,
    OSD_PLAY_BACKWARD = 13,
};

// Bar types beyond the property styles.
enum {
    OSD_BAR_PLAIN = 32,
    OSD_BAR_SEEK = 256,
};

// Command OSD modes.
enum {
    OSD_MODE_AUTO = 1,
    OSD_MODE_BAR = 2,
    OSD_MODE_MSG = 4,
};

// Posts a message when osd-level is at least level; false otherwise.
bool set_osd_msg(struct QVContext *qvctx, int level, int duration_ms, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void set_osd_bar(struct QVContext *qvctx, int type, double min, double max, double neutral, double val);
void set_osd_bar_chapters(struct QVContext *qvctx, int type);
void set_osd_function(struct QVContext *qvctx, int osd_function);
void get_current_osd_sym(struct QVContext *qvctx, char *buf, int buf_size);
// Frees what the feedback state owns.
void osd_feedback_uninit(struct QVContext *qvctx);

// Once per core iteration.
void update_osd_msg(struct QVContext *qvctx);
// Asks for an update at the next iteration.
void qv_osd_force_update(struct QVContext *qvctx);

void term_osd_set_subs(struct QVContext *qvctx, const char *text, int order);
void term_osd_clear_subs(struct QVContext *qvctx);
// Prints the terminal block when it changed.
void term_osd_update(struct QVContext *qvctx);

void update_window_title(struct QVContext *qvctx, bool force);
void update_vo_playback_state(struct QVContext *qvctx);
void update_content_type(struct QVContext *qvctx, struct track *track);
// The media title that is not the file name, or null (caller frees).
char *qv_find_non_filename_media_title(struct QVContext *qvctx);

// The status line as the terminal shows it (empty without a playing file);
// the caller frees it.
char *get_term_status_msg(struct QVContext *qvctx);
// The terminal progress bar for position ratio pos on a terminal w columns wide.
char *qv_term_osd_bar(void *ta_ctx, const char *chars, int w, double pos);
// Whether a started seek has been waiting for more than 0.3 s.
bool qv_osd_seek_waiting(struct QVContext *qvctx);
