// What the audio output's own files share: the driver registry, the buffer
// state's set-up, and the sample helpers the buffer calls.
#pragma once

#include "audio/out/ao.h"

// The registry: the drivers in probing order, up to "null" autoprobed.
int ao_driver_count(void);
const struct ao_driver *ao_driver_at(int index);
// The autoprobe drivers are the registry entries before this index.
int ao_autoprobe_count(void);

// Test seam: puts another driver at a registry index and returns the one that
// was there. Tests register their drivers this way and put the old ones back.
const struct ao_driver *ao_driver_replace_for_test(int index, const struct ao_driver *driver);

// Buffer state of an output being opened (buffer.cc).
void init_buffer_pre(struct ao *ao);
bool init_buffer_post(struct ao *ao);

// The drivers of the registry.
extern const struct ao_driver audio_out_coreaudio;
extern const struct ao_driver audio_out_avfoundation;
extern const struct ao_driver audio_out_null;
extern const struct ao_driver audio_out_coreaudio_exclusive;
extern const struct ao_driver audio_out_pcm;
extern const struct ao_driver audio_out_lavc;
