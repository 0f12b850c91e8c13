// Resume ("watch later") files: one file per played file, named by the MD5
// digest of its path, holding the position and the options that changed;
// redirect files for the parent directories lead a playlist of a directory
// back to the file played last.
#pragma once

#include <stdbool.h>

struct QVContext;
struct playlist;
struct playlist_entry;

// The resume directory; the result belongs to talloc_ctx (null when unknown).
char *qv_get_playback_resume_dir(void *talloc_ctx, struct QVContext *qvctx);
// The resume file of a file name or URL, or null when there is none.
char *qv_get_playback_resume_config_filename(void *talloc_ctx, struct QVContext *qvctx, const char *name);
// Writes the resume file of the entry being played and its redirect files.
// position is the playback position in seconds, or NAN when it cannot be
// saved (not seekable, only partially seekable, or unknown).
void qv_write_watch_later_conf(struct QVContext *qvctx, struct playlist_entry *entry, double position);
// The resume file of the file being played (nothing when none plays), with
// its position when the demuxer can seek back to it.
void qv_write_watch_later_of_current(struct QVContext *qvctx);
// Deletes the resume file of name and the redirects of its parents.
void qv_delete_watch_later_conf(struct QVContext *qvctx, const char *name);
// Loads the resume file of name as configuration; true when it did.
bool qv_load_playback_resume(struct QVContext *qvctx, const char *name);
// With resume-playback on, the first entry that has a resume file, or null.
struct playlist_entry *qv_check_playlist_resume(struct QVContext *qvctx, struct playlist *playlist);
