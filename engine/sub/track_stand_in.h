// Stand-in for the playback core's track record, until the core is part of
// the engine: the only field the subtitle decoder wrapper reads.
#pragma once

struct sh_stream;

struct track {
    struct sh_stream *stream;  // a subtitle stream
};
