#include "common/tags.h"

#include <stdio.h>
#include <strings.h>

extern "C" {
#include <libavutil/dict.h>
}

#include "misc/qv_assert.h"

static int find_key(qv_tags *tags, bstr key)
{
    for (int n = 0; n < tags->num_keys; n++) {
        if (bstrcasecmp(bstr0(tags->keys[n]), key) == 0)
            return n;
    }
    return -1;
}

void qv_tags_set_bstr(qv_tags *tags, bstr key, bstr value)
{
    int n = find_key(tags, key);
    if (n >= 0) {
        ta_free(tags->values[n]);
        tags->values[n] = bstrto0(tags, value);
        return;
    }
    // The arrays hold exactly num_keys entries.
    ta_xresize_array(tags, tags->keys, tags->num_keys + 1);
    ta_xresize_array(tags, tags->values, tags->num_keys + 1);
    tags->keys[tags->num_keys] = bstrto0(tags, key);
    tags->values[tags->num_keys] = bstrto0(tags, value);
    tags->num_keys++;
}

void qv_tags_set_str(qv_tags *tags, const char *key, const char *value)
{
    qv_tags_set_bstr(tags, bstr0(key), bstr0(value));
}

char *qv_tags_get_bstr(qv_tags *tags, bstr key)
{
    int n = find_key(tags, key);
    return n >= 0 ? tags->values[n] : nullptr;
}

char *qv_tags_get_str(qv_tags *tags, const char *key)
{
    return qv_tags_get_bstr(tags, bstr0(key));
}

// Removes entry at from a parallel array of count entries.
template <typename T> static void remove_at(T *p, int count, int at)
{
    qv_assert(at <= count);
    memmove(p + at, p + at + 1, (count - at - 1) * sizeof(p[0]));
}

void qv_tags_remove_bstr(qv_tags *tags, bstr key)
{
    int n = find_key(tags, key);
    if (n < 0)
        return;
    ta_free(tags->keys[n]);
    ta_free(tags->values[n]);
    remove_at(tags->keys, tags->num_keys, n);
    remove_at(tags->values, tags->num_keys, n);
    tags->num_keys--;
}

void qv_tags_remove_str(qv_tags *tags, const char *key)
{
    qv_tags_remove_bstr(tags, bstr0(key));
}

void qv_tags_clear(qv_tags *tags)
{
    *tags = qv_tags{};
    ta_free_children(tags);
}

void qv_tags_replace(qv_tags *dst, qv_tags *src)
{
    qv_tags_clear(dst);
    if (src->num_keys) {
        dst->keys = ta_xnew_array(dst, char *, src->num_keys);
        dst->values = ta_xnew_array(dst, char *, src->num_keys);
    }
    dst->num_keys = src->num_keys;
    for (int n = 0; n < src->num_keys; n++) {
        dst->keys[n] = ta_xstrdup(dst, src->keys[n]);
        dst->values[n] = ta_xstrdup(dst, src->values[n]);
    }
}

qv_tags *qv_tags_dup(void *tparent, qv_tags *tags)
{
    qv_tags *res = ta_xnew(tparent, qv_tags);
    qv_tags_replace(res, tags);
    return res;
}

void qv_tags_merge(qv_tags *tags, qv_tags *src)
{
    for (int n = 0; n < src->num_keys; n++)
        qv_tags_set_str(tags, src->keys[n], src->values[n]);
}

qv_tags *qv_tags_filtered(void *tparent, qv_tags *tags, char **list)
{
    qv_tags *new_tags = ta_xnew(tparent, qv_tags);
    for (int x = 0; list && list[x]; x++) {
        char *key = list[x];
        size_t keylen = strlen(key);
        bool prefix = keylen && key[keylen - 1] == '*';
        size_t matchlen = prefix ? keylen - 1 : keylen + 1;
        for (int n = 0; n < tags->num_keys; n++) {
            if (strncasecmp(tags->keys[n], key, matchlen) == 0) {
                char skey[320];
                snprintf(skey, sizeof(skey), "%.*s%s", (int)(matchlen - (prefix ? 0 : 1)), key,
                         prefix ? tags->keys[n] + matchlen : "");
                qv_tags_set_str(new_tags, skey, tags->values[n]);
            }
        }
    }
    return new_tags;
}

void qv_tags_copy_from_av_dictionary(qv_tags *tags, AVDictionary *av_dict)
{
    AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(av_dict, "", entry, AV_DICT_IGNORE_SUFFIX)))
        qv_tags_set_str(tags, entry->key, entry->value);
}

void qv_tags_move_from_av_dictionary(qv_tags *tags, AVDictionary **av_dict_ptr)
{
    qv_tags_copy_from_av_dictionary(tags, *av_dict_ptr);
    av_dict_free(av_dict_ptr);
}
