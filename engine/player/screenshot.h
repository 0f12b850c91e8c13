// Screenshots of the current video frame: as a file named from the
// template, as a file of the caller's name, or as raw pixels.
#pragma once

#include <stdint.h>

struct QVContext;
struct qv_cmd_ctx;
struct qv_image;
struct qv_log;
struct qov_global;

// What a screenshot shows, as the commands' flags give it.
enum {
    SCREENSHOT_SCALED = 1,
    SCREENSHOT_SUBTITLES = 2,
    SCREENSHOT_OSD = 4,
    SCREENSHOT_WINDOW = 7,
};

// The log of the screenshot messages.
struct qv_log *screenshot_log(struct QVContext *qvctx);
// The current picture as the mode asks, null without one; high_depth asks
// for the writer's high bit depth from an output that renders it.
struct qv_image *screenshot_get(struct QVContext *qvctx, int mode, bool high_depth);
// A copy of the image in the format at its display size with square pixels
// (a new reference when nothing changes); null on failure. global, when
// given, brings the user's scaler options.
struct qv_image *convert_image(struct qv_image *image, int imgfmt, struct qov_global *global, struct qv_log *log);
// The same conversion into a new allocator block (*block) that holds the
// returned image's pixels, so a result can take them without a copy.
struct qv_image *convert_image_in_block(struct qv_image *image, int imgfmt, uint8_t **block,
                                        struct qov_global *global, struct qv_log *log);

// The template expanded into a file name (without extension); null when
// the template is invalid. frameno is the player's file number, sequence
// counts the numbers used in this screenshot.
char *screenshot_expand_template(void *ta, struct QVContext *qvctx, const char *tmpl, int *frameno, int *sequence);

void cmd_screenshot(struct qv_cmd_ctx *cmd);
// In each-frame mode, takes the screenshot of a newly displayed frame and
// waits for it (core loop, after a frame was shown).
void handle_each_frame_screenshot(struct QVContext *qvctx);
void cmd_screenshot_to_file(struct qv_cmd_ctx *cmd);
void cmd_screenshot_raw(struct qv_cmd_ctx *cmd);
