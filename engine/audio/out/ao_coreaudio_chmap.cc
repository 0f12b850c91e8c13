#include "audio/out/ao_coreaudio_chmap.h"

#include <libavutil/channel_layout.h>
#include <string.h>

#include "audio/chmap_sel.h"
#include "audio/out/ao_coreaudio_utils.h"
#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

const struct {
    AudioChannelLabel label;
    int speaker;
} speaker_map[] = {
    {1, AV_CHAN_FRONT_LEFT},
    {2, AV_CHAN_FRONT_RIGHT},
    {3, AV_CHAN_FRONT_CENTER},
    {4, AV_CHAN_LOW_FREQUENCY},
    {5, AV_CHAN_BACK_LEFT},
    {6, AV_CHAN_BACK_RIGHT},
    {7, AV_CHAN_FRONT_LEFT_OF_CENTER},
    {8, AV_CHAN_FRONT_RIGHT_OF_CENTER},
    {9, AV_CHAN_BACK_CENTER},
    {10, AV_CHAN_SIDE_LEFT},
    {11, AV_CHAN_SIDE_RIGHT},
    {12, AV_CHAN_TOP_CENTER},
    {13, AV_CHAN_TOP_FRONT_LEFT},
    {14, AV_CHAN_TOP_FRONT_CENTER},
    {15, AV_CHAN_TOP_FRONT_RIGHT},
    {16, AV_CHAN_TOP_BACK_LEFT},
    {17, AV_CHAN_TOP_BACK_CENTER},
    {18, AV_CHAN_TOP_BACK_RIGHT},
    {33, AV_CHAN_SURROUND_DIRECT_LEFT},
    {34, AV_CHAN_SURROUND_DIRECT_RIGHT},
    {35, AV_CHAN_WIDE_LEFT},
    {36, AV_CHAN_WIDE_RIGHT},
    {37, AV_CHAN_LOW_FREQUENCY_2},
    {60, AV_CHAN_TOP_SIDE_LEFT},
    {61, AV_CHAN_TOP_SIDE_RIGHT},
    {59, AV_CHAN_BOTTOM_FRONT_CENTER},
    {57, AV_CHAN_BOTTOM_FRONT_LEFT},
    {58, AV_CHAN_BOTTOM_FRONT_RIGHT},
    {301, AV_CHAN_STEREO_LEFT},
    {302, AV_CHAN_STEREO_RIGHT},
    {0xFFFFFFFF, QV_SPEAKER_ID_NA},
    {0, -1},
};

// Index parts of the standard tags, in the order they are tried.
const int std_layout_ranges[][2] = {
    {100, 140}, {148, 148}, {141, 143}, {183, 184}, {144, 146}, {149, 182},
    {185, 189}, {194, 196}, {192, 193}, {197, 211},
};

// The channel count the platform's standard tags carry, by index from 100
// (0: a layout of variable size, never matched).
const uint8_t std_layout_channels[] = {
    1, 2, 2, 2, 2, 2, 2, 4, 4, 5, 6, 8, 8, 3, 3, 4, 4, 5, 5, 5,  // 100-119
    5, 6, 6, 6, 6, 7, 8, 8, 8, 8, 8, 3, 4, 3, 4, 5, 4, 5, 5, 6,  // 120-139
    7, 6, 7, 7, 8, 16, 21, 0, 7, 2, 3, 4, 4, 4, 5, 6, 7, 7, 7, 7, // 140-159
    8, 8, 8, 8, 8, 8, 8, 8, 4, 5, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8,  // 160-179
    9, 9, 7, 8, 8, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8, 0, 0, 8, 10, 10, // 180-199
    12, 16, 1, 2, 4, 4, 4, 5, 5, 5, 6, 6,                         // 200-211
};

UInt32 std_layout_tag(int index)
{
    return ((UInt32)index << 16) | std_layout_channels[index - 100];
}

size_t layout_size(UInt32 descriptions)
{
    return offsetof(AudioChannelLayout, mChannelDescriptions) + descriptions * sizeof(AudioChannelDescription);
}

AudioChannelLayout *convert(struct ao *ao, void *talloc_ctx, AudioFormatPropertyID property, UInt32 specifier,
                            const char *info_message, const char *get_message)
{
    UInt32 size;
    OSStatus err = AudioFormatGetPropertyInfo(property, sizeof(specifier), &specifier, &size);
    if (!check_ca_st(ao, QV_MSGL_ERR, err, info_message))
        return nullptr;
    AudioChannelLayout *r = (AudioChannelLayout *)ta_zalloc_size(talloc_ctx, size);
    err = AudioFormatGetProperty(property, sizeof(specifier), &specifier, &size, r);
    if (!check_ca_st(ao, QV_MSGL_ERR, err, get_message)) {
        ta_free(r);
        return nullptr;
    }
    return r;
}

// Adds the map a layout converts to.
void add_layout_map(struct ao *ao, struct qv_chmap_sel *s, AudioChannelLayout *layout)
{
    qv_chmap chmap;
    if (ca_layout_to_qv_chmap(ao, layout, &chmap))
        qv_chmap_sel_add_map(s, &chmap);
}

bool has_speakers(const qv_chmap *map, const int *speakers, int n)
{
    for (int i = 0; i < n; i++) {
        bool found = false;
        for (int c = 0; c < map->num; c++)
            found |= map->speaker[c] == speakers[i];
        if (!found)
            return false;
    }
    return true;
}

// Many devices label 7.1 as fl fr fc lfe bl br sdl sdr; what they mean is
// fl fr fc lfe sl sr bl br.
void fix_7_1_labels(qv_chmap *map)
{
    const int wrong[] = {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT,
                         AV_CHAN_SURROUND_DIRECT_LEFT, AV_CHAN_SURROUND_DIRECT_RIGHT};
    if (!qv_chmap_is_valid(map) || !has_speakers(map, wrong, 6))
        return;
    const struct {
        int from, to;
    } moves[] = {{AV_CHAN_BACK_LEFT, AV_CHAN_SIDE_LEFT},
                 {AV_CHAN_BACK_RIGHT, AV_CHAN_SIDE_RIGHT},
                 {AV_CHAN_SURROUND_DIRECT_LEFT, AV_CHAN_BACK_LEFT},
                 {AV_CHAN_SURROUND_DIRECT_RIGHT, AV_CHAN_BACK_RIGHT}};
    qv_chmap fixed = *map;
    for (int c = 0; c < fixed.num; c++) {
        for (const auto &m : moves) {
            if (map->speaker[c] == m.from)
                fixed.speaker[c] = (uint8_t)m.to;
        }
    }
    qv_assert(fixed.num == map->num);
    if (qv_chmap_is_valid(&fixed))
        *map = fixed;
}

} // namespace

int ca_label_to_qv_speaker_id(AudioChannelLabel label)
{
    for (int i = 0; speaker_map[i].speaker >= 0; i++) {
        if (speaker_map[i].label == label)
            return speaker_map[i].speaker;
    }
    return -1;
}

AudioChannelLabel qv_speaker_id_to_ca_label(int speaker_id)
{
    for (int i = 0; speaker_map[i].speaker >= 0; i++) {
        if (speaker_map[i].speaker == speaker_id)
            return speaker_map[i].label;
    }
    return 0xFFFFFFFF;
}

void ca_log_layout(struct ao *ao, int level, const AudioChannelLayout *layout)
{
    if (!qv_msg_test(ao->log, level))
        return;
    AudioChannelLayoutTag tag = layout->mChannelLayoutTag;
    qv_msg(ao->log, level, "audio channel layout: tag: <%u>", (unsigned)tag);
    if (tag == kAudioChannelLayoutTag_UseChannelBitmap) {
        qv_msg(ao->log, level, ", bitmap <%u>\n", (unsigned)layout->mChannelBitmap);
        return;
    }
    if (tag != kAudioChannelLayoutTag_UseChannelDescriptions) {
        qv_msg(ao->log, level, "\n");
        return;
    }
    qv_msg(ao->log, level, ", descriptions <%u>\n", (unsigned)layout->mNumberChannelDescriptions);
    for (UInt32 i = 0; i < layout->mNumberChannelDescriptions; i++) {
        const AudioChannelDescription *d = &layout->mChannelDescriptions[i];
        qv_msg(ao->log, level, " - description %d: label <%u, %u>,  flags: <%u>", (int)i, (unsigned)d->mChannelLabel,
               (unsigned)ca_label_to_qv_speaker_id(d->mChannelLabel), (unsigned)d->mChannelFlags);
        if (d->mChannelFlags)
            qv_msg(ao->log, level, ", coords: <%f, %f, %f>\n", d->mCoordinates[0], d->mCoordinates[1],
                   d->mCoordinates[2]);
        else
            qv_msg(ao->log, level, "\n");
    }
}

AudioChannelLayout *ca_layout_to_custom_layout(struct ao *ao, void *talloc_ctx, const AudioChannelLayout *l)
{
    AudioChannelLayoutTag tag = l->mChannelLayoutTag;
    AudioChannelLayout *r;
    if (tag == kAudioChannelLayoutTag_UseChannelDescriptions)
        return (AudioChannelLayout *)l;
    if (tag == kAudioChannelLayoutTag_UseChannelBitmap)
        r = convert(ao, talloc_ctx, kAudioFormatProperty_ChannelLayoutForBitmap, l->mChannelBitmap,
                    "failed to convert channel bitmap to descriptions (info)",
                    "failed to convert channel bitmap to descriptions (get)");
    else
        r = convert(ao, talloc_ctx, kAudioFormatProperty_ChannelLayoutForTag, tag,
                    "failed to convert channel tag to descriptions (info)",
                    "failed to convert channel tag to descriptions (get)");
    if (r && ao) {
        QV_VERBOSE(ao->log, "converted input channel layout:\n");
        ca_log_layout(ao, QV_MSGL_V, r);
    }
    return r;
}

AudioChannelLayout *ca_find_standard_layout(void *talloc_ctx, AudioChannelLayout *l)
{
    if (l->mChannelLayoutTag != kAudioChannelLayoutTag_UseChannelDescriptions)
        return l;
    for (const auto &range : std_layout_ranges) {
        for (int index = range[0]; index <= range[1]; index++) {
            if (!std_layout_channels[index - 100])
                continue;
            AudioChannelLayout tagged = {};
            tagged.mChannelLayoutTag = std_layout_tag(index);
            void *tmp = ta_new_context(nullptr);
            AudioChannelLayout *s = ca_layout_to_custom_layout(nullptr, tmp, &tagged);
            bool equal = s && s->mNumberChannelDescriptions == l->mNumberChannelDescriptions;
            for (UInt32 c = 0; equal && c < l->mNumberChannelDescriptions; c++)
                equal = s->mChannelDescriptions[c].mChannelLabel == l->mChannelDescriptions[c].mChannelLabel;
            ta_free(tmp);
            if (equal) {
                AudioChannelLayout *r = (AudioChannelLayout *)ta_zalloc_size(talloc_ctx, sizeof(AudioChannelLayout));
                r->mChannelLayoutTag = tagged.mChannelLayoutTag;
                return r;
            }
        }
    }
    return l;
}

AudioChannelLayout *ca_get_acl(struct ao *ao, size_t *out_layout_size)
{
    qv_chmap chmap = ao->channels;
    size_t size = layout_size(chmap.num);
    AudioChannelLayout *layout = (AudioChannelLayout *)ta_zalloc_size(ao, size);
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = chmap.num;
    for (int n = 0; n < chmap.num; n++)
        layout->mChannelDescriptions[n].mChannelLabel = qv_speaker_id_to_ca_label(chmap.speaker[n]);
    void *tmp = ta_new_context(nullptr);
    AudioChannelLayout *std_layout = ca_find_standard_layout(tmp, layout);
    if (std_layout != layout)
        memcpy(layout, std_layout, sizeof(AudioChannelLayout));
    ta_free(tmp);
    ca_log_layout(ao, QV_MSGL_V, layout);
    *out_layout_size = size;
    return layout;
}

bool ca_layout_to_qv_chmap(struct ao *ao, AudioChannelLayout *layout, struct qv_chmap *chmap)
{
    void *talloc_ctx = ta_new_context(nullptr);
    bool ok = false;
    QV_VERBOSE(ao->log, "input channel layout:\n");
    ca_log_layout(ao, QV_MSGL_V, layout);
    AudioChannelLayout *l = ca_layout_to_custom_layout(ao, talloc_ctx, layout);
    if (!l)
        goto coreaudio_error;
    if (l->mNumberChannelDescriptions > QV_NUM_CHANNELS) {
        QV_VERBOSE(ao->log, "layout has too many descriptions (%u, max: %d)\n",
                   (unsigned)l->mNumberChannelDescriptions, QV_NUM_CHANNELS);
        goto done;
    }
    chmap->num = (uint8_t)l->mNumberChannelDescriptions;
    for (UInt32 n = 0; n < l->mNumberChannelDescriptions; n++) {
        AudioChannelLabel label = l->mChannelDescriptions[n].mChannelLabel;
        int speaker = ca_label_to_qv_speaker_id(label);
        if (speaker < 0) {
            QV_VERBOSE(ao->log, "channel label=%u unusable to build channel bitmap, skipping layout\n",
                       (unsigned)label);
            goto coreaudio_error;
        }
        chmap->speaker[n] = (uint8_t)speaker;
    }
    fix_7_1_labels(chmap);
    {
        char buf[QV_CHMAP_STR_SIZE];
        QV_VERBOSE(ao->log, "qv chmap: %s\n", qv_chmap_to_str_buf(buf, sizeof(buf), chmap));
    }
    ok = qv_chmap_is_valid(chmap) && !qv_chmap_is_unknown(chmap);
    goto done;
coreaudio_error:
    QV_VERBOSE(ao->log, "converted input channel layout (failed):\n");
    ca_log_layout(ao, QV_MSGL_V, layout);
done:
    ta_free(talloc_ctx);
    return ok;
}

void ca_retrieve_layouts(struct ao *ao, struct qv_chmap_sel *s, AudioObjectID device)
{
    AudioObjectPropertyAddress p_addr = {kAudioDevicePropertyPreferredChannelLayout, kAudioObjectPropertyScopeOutput,
                                         kAudioObjectPropertyElementWildcard};
    UInt32 psize;
    OSStatus err = AudioObjectGetPropertyDataSize(device, &p_addr, 0, nullptr, &psize);
    if (CHECK_CA_ERROR("could not get device preferred layout (size)")) {
        AudioChannelLayout *layout = (AudioChannelLayout *)ta_zalloc_size(nullptr, psize);
        err = AudioObjectGetPropertyData(device, &p_addr, 0, nullptr, &psize, layout);
        if (CHECK_CA_ERROR("could not get device preferred layout (get)"))
            add_layout_map(ao, s, layout);
        ta_free(layout);
    }

    // The preferred stereo pair names two of the device's channels (numbers,
    // not labels): whichever they are, the device plays stereo on them.
    uint32_t pair[2];
    p_addr.mSelector = kAudioDevicePropertyPreferredChannelsForStereo;
    psize = sizeof(pair);
    err = AudioObjectGetPropertyData(device, &p_addr, 0, nullptr, &psize, pair);
    if (CHECK_CA_ERROR("could not get device preferred stereo layout")) {
        size_t size = layout_size(2);
        AudioChannelLayout *layout = (AudioChannelLayout *)ta_zalloc_size(nullptr, size);
        layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
        layout->mNumberChannelDescriptions = 2;
        layout->mChannelDescriptions[0].mChannelLabel = 1;
        layout->mChannelDescriptions[1].mChannelLabel = 2;
        add_layout_map(ao, s, layout);
        ta_free(layout);
    }
}

bool ca_init_chmap(struct ao *ao, AudioDeviceID device)
{
    qv_chmap_sel chmap_sel = {};
    ca_retrieve_layouts(ao, &chmap_sel, device);
    const qv_chmap stereo = {2, {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT}}, mono = {1, {AV_CHAN_FRONT_CENTER}};
    if (!chmap_sel.num_maps)
        qv_chmap_sel_add_map(&chmap_sel, &stereo);
    qv_chmap_sel_add_map(&chmap_sel, &mono);
    if (!ao_chmap_sel_adjust(ao, &chmap_sel, &ao->channels)) {
        QV_ERR(ao->log, "could not select a suitable channel map among the hardware supported ones. Make sure to "
                        "configure your output device correctly in 'Audio MIDI Setup.app'\n");
        return false;
    }
    return true;
}

void ca_get_active_chmap(struct ao *ao, AudioDeviceID device, int channel_count, struct qv_chmap *out_map)
{
    qv_chmap_sel chmap_sel = {};
    ca_retrieve_layouts(ao, &chmap_sel, device);
    for (int n = 0; n < chmap_sel.num_maps; n++) {
        const qv_chmap *map = &(chmap_sel.maps ? chmap_sel.maps : chmap_sel.maps_inline)[n];
        if (map->num == channel_count) {
            QV_VERBOSE(ao->log, "mismatching channels - fallback #%d\n", n);
            *out_map = *map;
            return;
        }
    }
    out_map->num = 0;
    if (channel_count == 1) {
        *out_map = qv_chmap{1, {AV_CHAN_FRONT_CENTER}};
    } else if (channel_count > 0 && channel_count <= QV_NUM_CHANNELS) {
        *out_map = qv_chmap{2, {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT}};
        qv_chmap_fill_na(out_map, channel_count);
    }
    char buf[QV_CHMAP_STR_SIZE];
    QV_WARN(ao->log, "mismatching channels - falling back to %s\n", qv_chmap_to_str_buf(buf, sizeof(buf), out_map));
}
