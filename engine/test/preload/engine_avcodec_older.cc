// Preloaded into the program: libavcodec reports a run-time version one
// major release older than any the engine can be built against, as an
// outdated installed library would.
extern "C" unsigned avcodec_version(void)
{
    return (50u << 16) | (1u << 8) | 100u;
}
