// Stand-in for the registry entry whose driver is not part of the engine
// yet: the encoding output. Its init fails, so probing goes on past it;
// the real driver replaces this entry.
#include "audio/out/internal.h"

namespace {

int not_available(ao *)
{
    return -1;
}

} // namespace

const struct ao_driver audio_out_lavc = {
    .encode = true,
    .name = "lavc",
    .description = "audio encoding using libavcodec",
    .write_whole_frames = true,
    .init = not_available,
};
