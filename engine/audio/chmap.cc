// Channel map texts over libavutil's speaker names and standard layouts:
// speaker names are libavutil's, in lower case ("fl-fr-lfe"); layout names
// are libavutil's standard layouts ("stereo", "5.1(side)"), plus "empty".
#include "audio/chmap.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "common/msg.h"

// The lower-case libavutil name of a speaker; false when it has none.
static bool speaker_name(int id, char *buf, size_t size)
{
    if (id == QV_SPEAKER_ID_NA) {
        snprintf(buf, size, "na");
        return true;
    }
    if (id < 0 || id >= QV_NUM_CHANNELS)
        return false;
    char name[32];
    if (av_channel_name(name, sizeof(name), (AVChannel)id) < 0 || strncmp(name, "USR", 3) == 0)
        return false;
    size_t n = 0;
    for (; name[n] && n + 1 < size; n++)
        buf[n] = (char)tolower((unsigned char)name[n]);
    buf[n] = '\0';
    return true;
}

static int speaker_from_name(bstr name)
{
    for (int id = 0; id <= QV_SPEAKER_ID_NA; id++) {
        char buf[32];
        if (speaker_name(id, buf, sizeof(buf)) && bstr_equals0(name, buf))
            return id;
    }
    if (bstr_eatstart0(&name, "sp")) {
        bstr rest;
        long long id = bstrtoll(name, &rest, 0);
        if (name.len && !rest.len && id >= 0 && id <= QV_SPEAKER_ID_NA)
            return (int)id;
    }
    return -1;
}

static bool chmap_from_layout(qv_chmap *dst, const AVChannelLayout *layout)
{
    if (layout->order != AV_CHANNEL_ORDER_NATIVE || layout->nb_channels > QV_NUM_CHANNELS)
        return false;
    qv_chmap map = {};
    for (int bit = 0; bit < 64; bit++) {
        if (layout->u.mask & (UINT64_C(1) << bit))
            map.speaker[map.num++] = (uint8_t)bit;
    }
    *dst = map;
    return true;
}

// Calls fn(name, map) for every standard layout of libavutil.
template <typename Fn>
static bool for_each_standard_layout(Fn &&fn)
{
    void *iter = nullptr;
    while (const AVChannelLayout *layout = av_channel_layout_standard(&iter)) {
        char name[64];
        qv_chmap map;
        if (av_channel_layout_describe(layout, name, sizeof(name)) < 0 || !chmap_from_layout(&map, layout))
            continue;
        if (fn(name, map))
            return true;
    }
    return false;
}

bool qv_chmap_equals(const qv_chmap *a, const qv_chmap *b)
{
    return a->num == b->num && memcmp(a->speaker, b->speaker, a->num) == 0;
}

bool qv_chmap_is_valid(const qv_chmap *src)
{
    if (src->num < 1 || src->num > QV_NUM_CHANNELS)
        return false;
    bool seen[QV_SPEAKER_ID_NA + 1] = {};
    for (int n = 0; n < src->num; n++) {
        int id = src->speaker[n];
        if (id > QV_SPEAKER_ID_NA)
            return false;
        if (id != QV_SPEAKER_ID_NA && seen[id])
            return false;
        seen[id] = true;
    }
    return true;
}

static void default_layout(qv_chmap *dst, int channels)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    if (!chmap_from_layout(dst, &layout)) {
        dst->num = (uint8_t)channels;
        memset(dst->speaker, QV_SPEAKER_ID_NA, channels);
    }
    av_channel_layout_uninit(&layout);
}

bool qv_chmap_from_str(qv_chmap *dst, bstr src)
{
    // Channel counts: "unknownN" and plain numbers.
    if (src.len) {
        bstr t = src, rest;
        bool unknown = bstr_eatstart0(&t, "unknown");
        long long count = bstrtoll(t, &rest, 10);
        if (t.len && !rest.len && count >= 1 && count <= QV_NUM_CHANNELS) {
            if (unknown || count > 8) {
                dst->num = (uint8_t)count;
                memset(dst->speaker, QV_SPEAKER_ID_NA, (size_t)count);
            } else {
                default_layout(dst, (int)count);
            }
            return true;
        }
    }
    if (!src.len || bstr_equals0(src, "empty")) {
        *dst = qv_chmap{};
        return true;
    }
    qv_chmap std_map;
    if (for_each_standard_layout([&](const char *name, const qv_chmap &map) {
            if (!bstr_equals0(src, name))
                return false;
            std_map = map;
            return true;
        })) {
        *dst = std_map;
        return true;
    }
    qv_chmap map = {};
    bstr rest = src;
    while (true) {
        int pos = bstrchr(rest, '-');
        bstr part = pos < 0 ? rest : bstr_splice(rest, 0, pos);
        int id = speaker_from_name(part);
        if (id < 0 || map.num >= QV_NUM_CHANNELS)
            return false;
        map.speaker[map.num++] = (uint8_t)id;
        if (pos < 0)
            break;
        rest = bstr_cut(rest, pos + 1);
    }
    *dst = map;
    return true;
}

char *qv_chmap_to_str_buf(char *buf, size_t buf_size, const qv_chmap *src)
{
    buf[0] = '\0';
    bool unknown = src->num > 0;
    for (int n = 0; n < src->num; n++)
        unknown &= src->speaker[n] == QV_SPEAKER_ID_NA;
    if (unknown) {
        snprintf(buf, buf_size, "unknown%d", src->num);
        return buf;
    }
    if (!src->num) {
        snprintf(buf, buf_size, "empty");
        return buf;
    }
    char name[80];
    if (for_each_standard_layout([&](const char *layout_name, const qv_chmap &map) {
            if (!qv_chmap_equals(&map, src))
                return false;
            snprintf(name, sizeof(name), "%s", layout_name);
            return true;
        })) {
        snprintf(buf, buf_size, "%s", name);
        return buf;
    }
    size_t len = 0;
    for (int n = 0; n < src->num; n++) {
        char sp[32];
        if (!speaker_name(src->speaker[n], sp, sizeof(sp)))
            snprintf(sp, sizeof(sp), "sp%d", src->speaker[n]);
        int w = snprintf(buf + len, len < buf_size ? buf_size - len : 0, "%s%s", n ? "-" : "", sp);
        if (w < 0)
            break;
        len += (size_t)w;
        if (len >= buf_size)
            break;
    }
    return buf;
}

void qv_chmap_print_help(qv_log *log)
{
    qv_msg(log, QV_MSGL_INFO, "Speakers:\n");
    for (int id = 0; id <= QV_SPEAKER_ID_NA; id++) {
        char name[32], desc[64] = "not available";
        if (!speaker_name(id, name, sizeof(name)))
            continue;
        if (id < QV_SPEAKER_ID_NA)
            av_channel_description(desc, sizeof(desc), (AVChannel)id);
        qv_msg(log, QV_MSGL_INFO, "    %-16s (%s)\n", name, desc);
    }
    qv_msg(log, QV_MSGL_INFO, "Standard layouts:\n");
    for_each_standard_layout([&](const char *name, const qv_chmap &map) {
        char speakers[256] = "";
        size_t len = 0;
        for (int n = 0; n < map.num; n++) {
            char sp[32];
            speaker_name(map.speaker[n], sp, sizeof(sp));
            len += snprintf(speakers + len, sizeof(speakers) - len, "%s%s", n ? "-" : "", sp);
        }
        qv_msg(log, QV_MSGL_INFO, "    %-16s (%s)\n", name, speakers);
        return false;
    });
    for (int n = 1; n <= QV_NUM_CHANNELS; n++)
        qv_msg(log, QV_MSGL_INFO, "    unknown%d\n", n);
}
