// Fences that tests hold unsignalled for the waits of one named thread, so
// that fences can be made to complete in another order than they were made.
#pragma once
#include "gl_functions.h"

namespace qrb::cgl {

// Whether `sync` is held for the calling thread; a fence this thread waits
// for is taken into the hold while holds are still to be taken.
bool HoldsWait(GLsync sync);
// Waits, as for a fence that has not signalled, until the holds end or
// `timeout_ns` passes; whether `sync` is held still.
bool StillHeldAfter(GLsync sync, GLuint64 timeout_ns);

}  // namespace qrb::cgl
