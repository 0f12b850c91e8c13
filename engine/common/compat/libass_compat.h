// What the engine uses of libass releases newer than the one it is built
// against (Debian's 0.17.1), bridged onto the older interface.
#pragma once

#include <ass/ass.h>

#define QV_LIBASS_HAS_PRUNE (LIBASS_VERSION >= 0x01704000)

// Automatic pruning of past events (libass 0.17.4); without it nothing is
// pruned.
static inline void qv_ass_configure_prune(ASS_Track *track, long long delay_ms)
{
#if QV_LIBASS_HAS_PRUNE
    ass_configure_prune(track, delay_ms);
#else
    (void)track;
    (void)delay_ms;
#endif
}

// The selective override bit for blur (libass 0.17.4); older releases would
// read it as an unknown bit, so it is masked out there.
#define QV_ASS_OVERRIDE_BIT_BLUR (1 << 11)

static inline int qv_ass_override_bits(int bits)
{
#if QV_LIBASS_HAS_PRUNE
    return bits;
#else
    return bits & ~QV_ASS_OVERRIDE_BIT_BLUR;
#endif
}

// Unicode line wrapping needs libass built with libunibreak; a build without
// it refuses the feature and keeps wrapping at spaces, which is accepted.
static inline void qv_ass_enable_unicode_wrapping(ASS_Track *track)
{
    (void)ass_track_set_feature(track, ASS_FEATURE_WRAP_UNICODE, 1);
}
