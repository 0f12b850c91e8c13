// Screenshots of the current video frame: as a file named from the
// template, as a file of the caller's name, or as raw pixels.
#pragma once

struct QVContext;
struct qv_cmd_ctx;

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
