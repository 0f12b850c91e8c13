// Track languages: how well a language tag matches the user's preferred
// languages, and the language tag and track flags in an external file's name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"

// The external-file track flags that a file name can carry.
enum {
    TRACK_HEARING_IMPAIRED = 1 << 2,
    TRACK_FORCED = 1 << 5,
    TRACK_DEFAULT = 1 << 6,
};

// One row of the code table: an ISO 639 code and the ISO 639-2 bibliographic
// code it stands for (letters without terminating 0).
struct lang {
    char match[3];
    uint8_t match_len;
    char canonical[3];
    uint8_t canonical_len;
};

// Every ISO 639-1 code and every ISO 639-2 terminology code that differs from
// its bibliographic code, sorted by match in byte order.
extern const struct lang langmap[];
extern const size_t langmap_size;

// bsearch() comparison of a key (a bstr) against a row's match, ignoring case.
int lang_compare(const void *key, const void *lang);

// 0 when the tag matches none of the preferences (a NULL-terminated list, or
// NULL); otherwise higher is better: earlier preferences and more matching
// subtags win.
int qv_match_lang(char **langs, const char *lang);

// The language tag in a file name such as "movie.pt-BR.forced.srt", as a view
// into the name, or the absent string. *lang_start (optional) is the index of
// the delimiter in front of the tag, -1 when there is none; *flags (optional)
// gets the track flags the name carries.
bstr qv_guess_lang_from_filename(bstr name, int *lang_start, int *flags);
