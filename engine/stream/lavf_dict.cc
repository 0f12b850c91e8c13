// Option dictionaries for libavformat and its protocol and demuxer lists.
#include "stream/lavf_dict.h"

#include "common/av_common.h"
#include "common/compat/libavformat.h"
#include "common/msg.h"
#include "ta/ta.h"

void qv_set_avdict(AVDictionary **dict, char **kv)
{
    for (int n = 0; kv && kv[n * 2]; n++)
        av_dict_set(dict, kv[n * 2 + 0], kv[n * 2 + 1], 0);
}

void qv_avdict_print_unset(struct qv_log *log, int msgl, AVDictionary *dict)
{
    AVDictionaryEntry *t = nullptr;
    while ((t = av_dict_get(dict, "", t, AV_DICT_IGNORE_SUFFIX)))
        qv_msg(log, msgl, "Could not set AVOption %s='%s'\n", t->key, qv_avopt_value_for_log(t->key, t->value));
}

void qv_str_list_append(char ***list, int *num, const char *name)
{
    char **l = *list;
    QV_TARRAY_APPEND(nullptr, l, *num, name ? ta_xstrdup(l, name) : nullptr);
    *list = l;
}

char **qv_get_lavf_protocols(void)
{
    char **list = nullptr;
    int num = 0;
    qv_avio_for_each_input_protocol([&](const char *name) { qv_str_list_append(&list, &num, name); });
    qv_str_list_append(&list, &num, nullptr);
    return list;
}

char **qv_get_lavf_demuxers(void)
{
    char **list = nullptr;
    int num = 0;
    qv_av_for_each_demuxer([&](const AVInputFormat *fmt) { qv_str_list_append(&list, &num, fmt->name); });
    qv_str_list_append(&list, &num, nullptr);
    return list;
}
