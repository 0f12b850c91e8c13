// What command handlers share beyond the table: the seek mark and the seek
// OSD convention, playlist change notification, filter replacement and
// track removal.
#pragma once

#include <stdbool.h>

struct QVContext;
struct qv_cmd_ctx;
struct track;
struct m_obj_settings;

// Remembers where a series of seeks started.
void qv_mark_seek(struct QVContext *qvctx);
// The OSD of a seek done by a command: the direction symbol and the seek
// information the command's OSD flags ask for.
void qv_cmd_seek_osd(struct qv_cmd_ctx *cmd, bool ahead);
// Marks the OSD for refresh, tells observers and wakes the core.
void qv_playlist_changed(struct QVContext *qvctx);
// Shows the new current file when the command shows messages.
void qv_cmd_show_current_file(struct qv_cmd_ctx *cmd);
// Takes a new video (media 0) or audio (1) filter list and rebuilds the
// chain; on failure the old list stays and false is returned.
bool qv_replace_filters(struct QVContext *qvctx, int media, struct m_obj_settings *new_list);
// Removes an external track (deselecting it first); false otherwise.
bool qv_remove_track(struct QVContext *qvctx, struct track *t);
