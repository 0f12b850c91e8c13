// Stand-in for the audio output's format; see ao_standin.h.
#include "audio/out/ao_standin.h"

void ao_get_format(ao *ao, int *samplerate, int *format, qv_chmap *channels)
{
    *samplerate = ao->samplerate;
    *format = ao->format;
    *channels = ao->channels;
}
