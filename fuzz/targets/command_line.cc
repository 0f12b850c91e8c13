// The player's argument vector, split from the bytes at NUL and newline: the
// pre-pass and the main pass with its playlist and per-file options.
#include "fuzz_engine.h"
#include "options/m_config_frontend.h"
#include "options/parse_commandline.h"
#include "player/playlist.h"
#include "ta/ta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    void *ctx = ta_new_context(nullptr);
    char **argv = fuzz_split_args(ctx, data, size, 64);
    m_config *config = fuzz_new_player_config(ctx);
    int verbose = 0;
    m_config_preparse_command_line(config, fuzz_global(), &verbose, argv);
    playlist *files = playlist_new(ctx);
    m_config_parse_qv_command_line(config, files, fuzz_global(), argv);
    ta_free(ctx);
    return 0;
}
