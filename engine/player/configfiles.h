// Configuration files read at start, and the automatic profiles and
// per-file configuration files applied before each file.
#pragma once

struct QVContext;

// Loads encoding-profiles.conf and qov.conf (or "config") from the
// configuration directories, lowest priority first.
void qv_parse_cfgfiles(struct QVContext *qvctx);
// Applies the "protocol.<proto>" and "extension.<ext>" profiles of the file
// and, with use-filedir-conf, its directory's and its own configuration
// files, all with file-local backups.
void qv_load_auto_profiles(struct QVContext *qvctx, const char *filename);
