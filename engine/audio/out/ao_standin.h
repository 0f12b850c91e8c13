// Stand-in for the audio output until the audio outputs exist: the format
// an output was opened with, which the audio output chain reads to make it
// the only format its converter produces. The audio output layer replaces
// this file.
#pragma once

#include "audio/chmap.h"

struct ao {
    int samplerate = 0;
    int format = 0;  // AF_FORMAT_*
    struct qv_chmap channels = {};
};

// Copies the output's current rate, sample format and channel map.
void ao_get_format(struct ao *ao, int *samplerate, int *format, struct qv_chmap *channels);
