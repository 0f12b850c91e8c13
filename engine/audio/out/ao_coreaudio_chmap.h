// Channel maps and CoreAudio channel layouts: device layouts, negotiation of
// the output's map and the layout record describing it.
#pragma once

#include <AudioToolbox/AudioToolbox.h>

#include "audio/chmap.h"

struct ao;
struct qv_chmap_sel;

int ca_label_to_qv_speaker_id(AudioChannelLabel label);
AudioChannelLabel qv_speaker_id_to_ca_label(int speaker_id);
void ca_log_layout(struct ao *ao, int level, const AudioChannelLayout *layout);
AudioChannelLayout *ca_layout_to_custom_layout(struct ao *ao, void *talloc_ctx, const AudioChannelLayout *l);
AudioChannelLayout *ca_find_standard_layout(void *talloc_ctx, AudioChannelLayout *l);
AudioChannelLayout *ca_get_acl(struct ao *ao, size_t *out_layout_size);
bool ca_layout_to_qv_chmap(struct ao *ao, AudioChannelLayout *layout, struct qv_chmap *chmap);
void ca_retrieve_layouts(struct ao *ao, struct qv_chmap_sel *s, AudioObjectID device);
bool ca_init_chmap(struct ao *ao, AudioDeviceID device);
void ca_get_active_chmap(struct ao *ao, AudioDeviceID device, int channel_count, struct qv_chmap *out_map);
