// The bridge through which the engine core reaches the desktop front end.
#pragma once

struct qv_input_ctx;
struct qov_handle;

// Hands the front end the player's input context (none when it goes).
void cocoa_set_input_context(struct qv_input_ctx *input_context);
// Hands the front end its client handle after initialisation.
void cocoa_set_qov_handle(struct qov_handle *ctx);
// The stand-alone program's entry: runs the player with the front end's
// application object and event loop; returns only when the loop stops.
int cocoa_main(int argc, char *argv[]);
