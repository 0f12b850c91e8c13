// Channel maps: speaker names, standard layouts, text forms, libavutil masks
// and layouts, reorder tables.
#include "audio/chmap.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"

namespace {

struct speaker_name {
    int id;
    const char *name;
    const char *desc;
};

const speaker_name speaker_names[] = {
    {AV_CHAN_FRONT_LEFT, "fl", "front left"},
    {AV_CHAN_FRONT_RIGHT, "fr", "front right"},
    {AV_CHAN_FRONT_CENTER, "fc", "front center"},
    {AV_CHAN_LOW_FREQUENCY, "lfe", "low frequency"},
    {AV_CHAN_BACK_LEFT, "bl", "back left"},
    {AV_CHAN_BACK_RIGHT, "br", "back right"},
    {AV_CHAN_FRONT_LEFT_OF_CENTER, "flc", "front left-of-center"},
    {AV_CHAN_FRONT_RIGHT_OF_CENTER, "frc", "front right-of-center"},
    {AV_CHAN_BACK_CENTER, "bc", "back center"},
    {AV_CHAN_SIDE_LEFT, "sl", "side left"},
    {AV_CHAN_SIDE_RIGHT, "sr", "side right"},
    {AV_CHAN_TOP_CENTER, "tc", "top center"},
    {AV_CHAN_TOP_FRONT_LEFT, "tfl", "top front left"},
    {AV_CHAN_TOP_FRONT_CENTER, "tfc", "top front center"},
    {AV_CHAN_TOP_FRONT_RIGHT, "tfr", "top front right"},
    {AV_CHAN_TOP_BACK_LEFT, "tbl", "top back left"},
    {AV_CHAN_TOP_BACK_CENTER, "tbc", "top back center"},
    {AV_CHAN_TOP_BACK_RIGHT, "tbr", "top back right"},
    {AV_CHAN_STEREO_LEFT, "dl", "downmix left"},
    {AV_CHAN_STEREO_RIGHT, "dr", "downmix right"},
    {AV_CHAN_WIDE_LEFT, "wl", "wide left"},
    {AV_CHAN_WIDE_RIGHT, "wr", "wide right"},
    {AV_CHAN_SURROUND_DIRECT_LEFT, "sdl", "surround direct left"},
    {AV_CHAN_SURROUND_DIRECT_RIGHT, "sdr", "surround direct right"},
    {AV_CHAN_LOW_FREQUENCY_2, "lfe2", "low frequency 2"},
    {AV_CHAN_TOP_SIDE_LEFT, "tsl", "top side left"},
    {AV_CHAN_TOP_SIDE_RIGHT, "tsr", "top side right"},
    {AV_CHAN_BOTTOM_FRONT_CENTER, "bfc", "bottom front center"},
    {AV_CHAN_BOTTOM_FRONT_LEFT, "bfl", "bottom front left"},
    {AV_CHAN_BOTTOM_FRONT_RIGHT, "bfr", "bottom front right"},
    {QV_SPEAKER_ID_NA, "na", "not available"},
};

// Lookups take the first match, so the order matters.
const qv_chmap_layout std_layout_names[] = {
    {"empty", ""},
    {"mono", "fc"},
    {"1.0", "fc"},
    {"stereo", "fl-fr"},
    {"2.0", "fl-fr"},
    {"2.1", "fl-fr-lfe"},
    {"3.0", "fl-fr-fc"},
    {"3.0(back)", "fl-fr-bc"},
    {"4.0", "fl-fr-fc-bc"},
    {"quad", "fl-fr-bl-br"},
    {"quad(side)", "fl-fr-sl-sr"},
    {"3.1", "fl-fr-fc-lfe"},
    {"3.1(back)", "fl-fr-lfe-bc"},
    {"5.0", "fl-fr-fc-bl-br"},
    {"5.0(alsa)", "fl-fr-bl-br-fc"},
    {"5.0(side)", "fl-fr-fc-sl-sr"},
    {"4.1", "fl-fr-fc-lfe-bc"},
    {"4.1(alsa)", "fl-fr-bl-br-lfe"},
    {"5.1", "fl-fr-fc-lfe-bl-br"},
    {"5.1(alsa)", "fl-fr-bl-br-fc-lfe"},
    {"5.1(side)", "fl-fr-fc-lfe-sl-sr"},
    {"6.0", "fl-fr-fc-bc-sl-sr"},
    {"6.0(front)", "fl-fr-flc-frc-sl-sr"},
    {"hexagonal", "fl-fr-fc-bl-br-bc"},
    {"6.1", "fl-fr-fc-lfe-bc-sl-sr"},
    {"6.1(back)", "fl-fr-fc-lfe-bl-br-bc"},
    {"6.1(top)", "fl-fr-fc-lfe-bl-br-tc"},
    {"6.1(front)", "fl-fr-lfe-flc-frc-sl-sr"},
    {"7.0", "fl-fr-fc-bl-br-sl-sr"},
    {"7.0(front)", "fl-fr-fc-flc-frc-sl-sr"},
    {"7.0(rear)", "fl-fr-fc-bl-br-sdl-sdr"},
    {"7.1", "fl-fr-fc-lfe-bl-br-sl-sr"},
    {"7.1(alsa)", "fl-fr-bl-br-fc-lfe-sl-sr"},
    {"7.1(wide)", "fl-fr-fc-lfe-bl-br-flc-frc"},
    {"7.1(wide-side)", "fl-fr-fc-lfe-flc-frc-sl-sr"},
    {"7.1(top)", "fl-fr-fc-lfe-bl-br-tfl-tfr"},
    {"7.1(rear)", "fl-fr-fc-lfe-bl-br-sdl-sdr"},
    {"octagonal", "fl-fr-fc-bl-br-bc-sl-sr"},
    {"cube", "fl-fr-bl-br-tfl-tfr-tbl-tbr"},
    {"hexadecagonal", "fl-fr-fc-bl-br-bc-sl-sr-tfc-tfl-tfr-tbl-tbc-tbr-wl-wr"},
    {"downmix", "fl-fr"},
    {"22.2", "fl-fr-fc-lfe-bl-br-flc-frc-bc-sl-sr-tc-tfl-tfc-tfr-tbl-tbc-tbr-lfe2-tsl-tsr-bfc-bfl-bfr"},
    {"auto", ""},
};

// Layouts for channel counts without position information.
const char *const default_layouts[] = {
    "",
    "fc",
    "fl-fr",
    "fl-fr-lfe",
    "fl-fr-fc-bc",
    "fl-fr-fc-bl-br",
    "fl-fr-fc-lfe-bl-br",
    "fl-fr-fc-lfe-bc-sl-sr",
    "fl-fr-fc-lfe-bl-br-sl-sr",
};

const char *speaker_to_name(int id)
{
    for (const speaker_name &s : speaker_names) {
        if (s.id == id)
            return s.name;
    }
    return nullptr;
}

// A speaker name or "sp<N>" with N in any base strtoll detects; -1 otherwise.
int speaker_from_name(bstr name)
{
    for (const speaker_name &s : speaker_names) {
        if (bstr_equals0(name, s.name))
            return s.id;
    }
    if (bstr_eatstart0(&name, "sp")) {
        bstr rest;
        long long id = bstrtoll(name, &rest, 0);
        if (name.len && !rest.len && id >= 0 && id <= QV_SPEAKER_ID_NA)
            return (int)id;
    }
    return -1;
}

// Splits "fl-fr-..." into speaker ids; the empty text is the empty map.
bool parse_speakers(qv_chmap *dst, bstr text)
{
    qv_chmap map = {};
    while (text.len) {
        int pos = bstrchr(text, '-');
        bstr part = pos < 0 ? text : bstr_splice(text, 0, pos);
        int id = speaker_from_name(part);
        if (id < 0 || map.num >= QV_NUM_CHANNELS)
            return false;
        map.speaker[map.num++] = (uint8_t)id;
        if (pos < 0)
            break;
        text = bstr_cut(text, pos + 1);
        if (!text.len)
            return false;
    }
    *dst = map;
    return true;
}

qv_chmap map_of(const char *speakers)
{
    qv_chmap map = {};
    qv_assert(parse_speakers(&map, bstr0(speakers)));
    return map;
}

}  // namespace

bool qv_chmap_is_valid(const qv_chmap *src)
{
    if (src->num < 1 || src->num > QV_NUM_CHANNELS)
        return false;
    bool seen[QV_SPEAKER_ID_NA] = {};
    for (int n = 0; n < src->num; n++) {
        int id = src->speaker[n];
        if (id > QV_SPEAKER_ID_NA)
            return false;
        if (id == QV_SPEAKER_ID_NA)
            continue;
        if (seen[id])
            return false;
        seen[id] = true;
    }
    return true;
}

bool qv_chmap_is_empty(const qv_chmap *src)
{
    return src->num == 0;
}

bool qv_chmap_is_unknown(const qv_chmap *src)
{
    if (!qv_chmap_is_valid(src))
        return false;
    for (int n = 0; n < src->num; n++) {
        if (src->speaker[n] != QV_SPEAKER_ID_NA)
            return false;
    }
    return true;
}

bool qv_chmap_is_lavc(const qv_chmap *src)
{
    if (!qv_chmap_is_valid(src))
        return false;
    if (qv_chmap_is_unknown(src))
        return true;
    for (int n = 0; n < src->num; n++) {
        if (src->speaker[n] >= QV_SPEAKER_ID_NA || (n > 0 && src->speaker[n] <= src->speaker[n - 1]))
            return false;
    }
    return true;
}

bool qv_chmap_is_stereo(const qv_chmap *src)
{
    return src->num == 2 && src->speaker[0] == AV_CHAN_FRONT_LEFT && src->speaker[1] == AV_CHAN_FRONT_RIGHT;
}

bool qv_chmap_equals(const qv_chmap *a, const qv_chmap *b)
{
    return a->num == b->num && memcmp(a->speaker, b->speaker, a->num) == 0;
}

bool qv_chmap_equals_reordered(const qv_chmap *a, const qv_chmap *b)
{
    qv_chmap t1 = *a, t2 = *b;
    qv_chmap_reorder_norm(&t1);
    qv_chmap_reorder_norm(&t2);
    return qv_chmap_equals(&t1, &t2);
}

void qv_chmap_set_unknown(qv_chmap *dst, int num_channels)
{
    if (num_channels < 0 || num_channels > QV_NUM_CHANNELS) {
        *dst = qv_chmap{};
        return;
    }
    dst->num = (uint8_t)num_channels;
    memset(dst->speaker, QV_SPEAKER_ID_NA, dst->num);
}

void qv_chmap_from_channels(qv_chmap *dst, int num_channels)
{
    *dst = qv_chmap{};
    if (num_channels >= 0 && num_channels < (int)QV_ARRAY_SIZE(default_layouts))
        *dst = map_of(default_layouts[num_channels]);
    else
        qv_chmap_set_unknown(dst, num_channels);
}

void qv_chmap_reorder_norm(qv_chmap *map)
{
    std::sort(map->speaker, map->speaker + map->num);
}

void qv_chmap_remove_na(qv_chmap *map)
{
    qv_chmap res = {};
    for (int n = 0; n < map->num; n++) {
        if (map->speaker[n] != QV_SPEAKER_ID_NA)
            res.speaker[res.num++] = map->speaker[n];
    }
    *map = res;
}

void qv_chmap_fill_na(qv_chmap *map, int num)
{
    qv_assert(num <= QV_NUM_CHANNELS);
    while (map->num < num)
        map->speaker[map->num++] = QV_SPEAKER_ID_NA;
}

uint64_t qv_chmap_to_lavc_unchecked(const qv_chmap *src)
{
    if (src->num == 0 || src->num > QV_NUM_CHANNELS)
        return 0;
    if (qv_chmap_is_unknown(src))
        return src->num == 64 ? ~UINT64_C(0) : (UINT64_C(1) << src->num) - 1;
    uint64_t mask = 0;
    for (int n = 0; n < src->num; n++) {
        if (src->speaker[n] < QV_SPEAKER_ID_NA)
            mask |= UINT64_C(1) << src->speaker[n];
    }
    return mask;
}

uint64_t qv_chmap_to_lavc(const qv_chmap *src)
{
    return qv_chmap_is_lavc(src) ? qv_chmap_to_lavc_unchecked(src) : 0;
}

void qv_chmap_from_lavc(qv_chmap *dst, uint64_t src)
{
    *dst = qv_chmap{};
    for (int n = 0; n < 64; n++) {
        if (src & (UINT64_C(1) << n))
            dst->speaker[dst->num++] = (uint8_t)n;
    }
}

void qv_chmap_reorder_to_lavc(qv_chmap *map)
{
    if (qv_chmap_is_valid(map))
        qv_chmap_from_lavc(map, qv_chmap_to_lavc_unchecked(map));
}

int qv_chmap_diffn(const qv_chmap *a, const qv_chmap *b)
{
    uint64_t ma = qv_chmap_to_lavc_unchecked(a), mb = qv_chmap_to_lavc_unchecked(b);
    return __builtin_popcountll(ma & ~mb);
}

bool qv_chmap_from_av_layout(qv_chmap *dst, const AVChannelLayout *src)
{
    *dst = qv_chmap{};
    if (src->order == AV_CHANNEL_ORDER_NATIVE)
        qv_chmap_from_lavc(dst, src->u.mask);
    else if (src->order == AV_CHANNEL_ORDER_UNSPEC)
        qv_chmap_from_channels(dst, src->nb_channels);
    else
        return false;
    return dst->num == src->nb_channels;
}

void qv_chmap_to_av_layout(AVChannelLayout *dst, const qv_chmap *src)
{
    av_channel_layout_uninit(dst);
    *dst = AVChannelLayout{.order = AV_CHANNEL_ORDER_UNSPEC, .nb_channels = src->num, .u = {}, .opaque = nullptr};
    if (!qv_chmap_is_unknown(src)) {
        AVChannelLayout t = {};
        if (av_channel_layout_from_mask(&t, qv_chmap_to_lavc(src)) >= 0)
            *dst = t;
    }
}

void qv_chmap_get_reorder(int dst[QV_NUM_CHANNELS], const qv_chmap *from, const qv_chmap *to)
{
    for (int n = 0; n < QV_NUM_CHANNELS; n++)
        dst[n] = -1;
    bool unknown = qv_chmap_is_unknown(from) || qv_chmap_is_unknown(to);
    for (int n = 0; n < to->num; n++) {
        if (unknown) {
            dst[n] = n < from->num ? n : -1;
            continue;
        }
        for (int i = 0; i < from->num; i++) {
            if (from->speaker[i] == to->speaker[n]) {
                dst[n] = i;
                break;
            }
        }
    }
    for (int n = 0; n < to->num; n++)
        qv_assert(dst[n] < 0 || unknown || (to->speaker[n] == from->speaker[dst[n]]));
}

char *qv_chmap_to_str_buf(char *buf, size_t buf_size, const qv_chmap *src)
{
    if (qv_chmap_is_unknown(src)) {
        snprintf(buf, buf_size, "unknown%d", src->num);
        return buf;
    }
    // Built in full first, so that a short buffer never matches a layout name.
    char text[QV_NUM_CHANNELS * 6 + 1] = "";
    for (int n = 0; n < src->num; n++) {
        const char *name = speaker_to_name(src->speaker[n]);
        if (name)
            qv_snprintf_cat(text, sizeof(text), "%s%s", n ? "-" : "", name);
        else
            qv_snprintf_cat(text, sizeof(text), "%ssp%d", n ? "-" : "", src->speaker[n]);
    }
    const char *res = text[0] ? text : "empty";
    for (size_t n = 1; text[0] && n < QV_ARRAY_SIZE(std_layout_names); n++) {
        if (strcmp(text, std_layout_names[n].speakers) == 0) {
            res = std_layout_names[n].name;
            break;
        }
    }
    snprintf(buf, buf_size, "%s", res);
    return buf;
}

bool qv_chmap_from_str(qv_chmap *dst, bstr src)
{
    if (src.len) {
        bstr t = src, rest;
        bool unknown = bstr_eatstart0(&t, "unknown");
        long long count = bstrtoll(t, &rest, 10);
        if (t.len && !rest.len && count >= 1 && count <= QV_NUM_CHANNELS) {
            if (unknown)
                qv_chmap_set_unknown(dst, (int)count);
            else
                qv_chmap_from_channels(dst, (int)count);
            return true;
        }
    }
    for (const qv_chmap_layout &l : std_layout_names) {
        if (bstr_equals0(src, l.name)) {
            src = bstr0(l.speakers);
            break;
        }
    }
    return parse_speakers(dst, src);
}

char *qv_chmap_to_str_hr_buf(char *buf, size_t buf_size, const qv_chmap *src)
{
    qv_chmap map = *src;
    qv_chmap_remove_na(&map);
    for (const qv_chmap_layout &l : std_layout_names) {
        qv_chmap s;
        if (qv_chmap_from_str(&s, bstr0(l.name)) && qv_chmap_equals_reordered(&s, &map)) {
            map = s;
            break;
        }
    }
    return qv_chmap_to_str_buf(buf, buf_size, &map);
}

const qv_chmap_layout *qv_iterate_builtin_layouts(int *pos)
{
    while (*pos >= 0 && *pos < (int)QV_ARRAY_SIZE(std_layout_names)) {
        const qv_chmap_layout *l = &std_layout_names[(*pos)++];
        if (l->speakers[0])
            return l;
    }
    return nullptr;
}

void qv_chmap_print_help(qv_log *log)
{
    qv_msg(log, QV_MSGL_INFO, "Speakers:\n");
    for (const speaker_name &s : speaker_names)
        qv_msg(log, QV_MSGL_INFO, "    %-16s (%s)\n", s.name, s.desc);
    qv_msg(log, QV_MSGL_INFO, "Standard layouts:\n");
    for (const qv_chmap_layout &l : std_layout_names)
        qv_msg(log, QV_MSGL_INFO, "    %-16s (%s)\n", l.name, l.speakers);
    for (int n = 1; n <= QV_NUM_CHANNELS; n++)
        qv_msg(log, QV_MSGL_INFO, "    unknown%d\n", n);
}
