// Surface ids unique across every process of the user: a counter in a file
// under the runtime directory, advanced under a lock.
#pragma once
#include <IOSurface/IOSurfaceTypes.h>

namespace qrb::iosurface {

// A new id (never 0), or 0 when the shared counter cannot be used.
IOSurfaceID AllocateSurfaceID();

}  // namespace qrb::iosurface
