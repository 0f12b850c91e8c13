// Decoder lists and their selection by preference.
#include "common/codecs.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/msg.h"
#include "misc/bstr.h"
#include "ta/ta.h"

void qv_add_decoder(qv_decoder_list *list, const char *codec, const char *decoder, const char *desc)
{
    qv_decoder_entry entry = {
        .codec = ta_xstrdup(list, codec),
        .decoder = ta_xstrdup(list, decoder),
        .desc = ta_xstrdup(list, desc),
    };
    QV_TARRAY_APPEND(list, list->entries, list->num_entries, entry);
}

// The codec name of a libavcodec codec: its descriptor's, else that of the
// first decoder for its id.
static const char *codec_name_of(const AVCodec *cur)
{
    if (const AVCodecDescriptor *desc = avcodec_descriptor_get(cur->id))
        return desc->name;
    const AVCodec *dec = avcodec_find_decoder(cur->id);
    return dec ? dec->name : nullptr;
}

static void add_codecs(qv_decoder_list *list, int media_type, bool decoders)
{
    void *iter = nullptr;
    while (const AVCodec *cur = av_codec_iterate(&iter)) {
        if (av_codec_is_decoder(cur) != decoders)
            continue;
        if (media_type != AVMEDIA_TYPE_UNKNOWN && media_type != cur->type)
            continue;
        qv_add_decoder(list, codec_name_of(cur), cur->name, cur->long_name);
    }
}

void qv_add_lavc_decoders(qv_decoder_list *list, int media_type)
{
    add_codecs(list, media_type, true);
}

void qv_add_lavc_encoders(qv_decoder_list *list)
{
    add_codecs(list, AVMEDIA_TYPE_UNKNOWN, false);
}

static bool str_eq(const char *a, const char *b)
{
    return a && b && !strcmp(a, b);
}

static void add_new(qv_decoder_list *to, const qv_decoder_entry *entry, const char *codec)
{
    if (str_eq(entry->codec, codec))
        qv_add_decoder(to, entry->codec, entry->decoder, entry->desc);
}

qv_decoder_list *qv_select_decoders(qv_log *log, qv_decoder_list *all, const char *codec, const char *pref)
{
    qv_decoder_list *list = ta_xnew(nullptr, qv_decoder_list);
    if (!codec)
        codec = "unknown";
    bstr rest = bstr0(pref);
    while (rest.len) {
        bstr item;
        bstr_split_tok(rest, ",", &item, &rest);
        if (bstr_equals0(item, "-")) {
            QV_WARN(log, "Excluding codecs is deprecated.\n");
            return list;
        }
        for (int n = 0; n < all->num_entries; n++) {
            if (bstr_equals0(item, all->entries[n].decoder))
                add_new(list, &all->entries[n], codec);
        }
    }
    for (int n = 0; n < all->num_entries; n++)
        add_new(list, &all->entries[n], codec);
    return list;
}

void qv_append_decoders(qv_decoder_list *list, qv_decoder_list *a)
{
    for (int n = 0; n < a->num_entries; n++)
        qv_add_decoder(list, a->entries[n].codec, a->entries[n].decoder, a->entries[n].desc);
}

void qv_print_decoders(qv_log *log, int msgl, const char *header, qv_decoder_list *list)
{
    qv_msg(log, msgl, "%s\n", header);
    for (int n = 0; n < list->num_entries; n++) {
        qv_decoder_entry *entry = &list->entries[n];
        qv_msg(log, msgl, "    %s", entry->decoder);
        if (!str_eq(entry->decoder, entry->codec))
            qv_msg(log, msgl, " (%s)", entry->codec);
        qv_msg(log, msgl, " - %s\n", entry->desc);
    }
    if (list->num_entries == 0)
        qv_msg(log, msgl, "    (no decoders)\n");
}
