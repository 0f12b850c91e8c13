// Metadata: an ordered list of text keys and values; keys compare without
// regard to ASCII case and are unique under that comparison. Everything is
// allocated under the record itself.
#pragma once

#include "misc/bstr.h"

struct AVDictionary;

struct qv_tags {
    char **keys;
    char **values;
    int num_keys;
};

void qv_tags_set_str(qv_tags *tags, const char *key, const char *value);
void qv_tags_set_bstr(qv_tags *tags, bstr key, bstr value);
char *qv_tags_get_str(qv_tags *tags, const char *key);
char *qv_tags_get_bstr(qv_tags *tags, bstr key);
void qv_tags_remove_str(qv_tags *tags, const char *key);
void qv_tags_remove_bstr(qv_tags *tags, bstr key);
void qv_tags_clear(qv_tags *tags);
void qv_tags_replace(qv_tags *dst, qv_tags *src);
qv_tags *qv_tags_dup(void *tparent, qv_tags *tags);
void qv_tags_merge(qv_tags *tags, qv_tags *src);
qv_tags *qv_tags_filtered(void *tparent, qv_tags *tags, char **list);
void qv_tags_copy_from_av_dictionary(qv_tags *tags, AVDictionary *av_dict);
void qv_tags_move_from_av_dictionary(qv_tags *tags, AVDictionary **av_dict_ptr);
