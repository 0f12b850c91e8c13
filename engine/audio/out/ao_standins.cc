// Stand-ins for the registry entries whose drivers are not part of the
// engine yet: the AVFoundation output
// and the encoding output. Their init fails, so probing goes on past them;
// the real drivers replace these entries.
#include "audio/out/internal.h"

namespace {

int not_available(ao *)
{
    return -1;
}

} // namespace

const struct ao_driver audio_out_avfoundation = {
    .name = "avfoundation",
    .description = "AVFoundation AVSampleBufferAudioRenderer",
    .init = not_available,
};

const struct ao_driver audio_out_lavc = {
    .encode = true,
    .name = "lavc",
    .description = "audio encoding using libavcodec",
    .write_whole_frames = true,
    .init = not_available,
};
