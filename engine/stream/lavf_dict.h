// Option dictionaries handed to libavformat and the libavformat protocol and
// demuxer lists. Values left unset are logged as qv_avopt_value_for_log
// (common/av_common.h) shows them, credentials redacted.
#pragma once

#include <stdbool.h>

struct AVDictionary;
struct qv_log;

// Sets each pair of a key/value list (key, value, ..., null) in the dictionary.
void qv_set_avdict(struct AVDictionary **dict, char **kv);
// Logs every entry left in the dictionary (options nobody took).
void qv_avdict_print_unset(struct qv_log *log, int msgl, struct AVDictionary *dict);

// New null-terminated lists (free with ta_free): libavformat's input
// protocols and its demuxers.
char **qv_get_lavf_protocols(void);
// Appends a copy of name (or the terminating null) to a list of *num entries.
void qv_str_list_append(char ***list, int *num, const char *name);
char **qv_get_lavf_demuxers(void);
