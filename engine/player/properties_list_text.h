// Texts of list properties for the OSD or the terminal.
#pragma once

struct QVContext;

// The start of a selected entry's line and the text that ends it (new text
// and a constant): ASS styling on the OSD, reverse video on a terminal.
char *qv_list_selected_style(struct QVContext *qvctx);
const char *qv_list_reset_text(struct QVContext *qvctx);
// The lines a list can show: of the OSD, or of the terminal less its
// status lines.
int qv_list_visible_lines(struct QVContext *qvctx);
// The text (taken over) with a "title [current+1/lines]:" heading, cut to
// height lines around the current line; a new text.
char *qv_cut_list_text(const char *title, char *text, int current, int height);
