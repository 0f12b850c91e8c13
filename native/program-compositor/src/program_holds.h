// The two holds the compositor keeps on program surfaces: a frame reserved
// for the host, and the hold that keeps the committed frame's surface out of
// the program ring's reach.
#pragma once
#include <IOSurface/IOSurface.h>

#include <cstdint>

#include "compositor_runtime.h"

namespace ProgramCompositor {

// One retain and one budgeted reader hold on a program surface, given back
// once (Release or destruction).
struct PreparedProgramPixels {
  ProviderRef provider;
  IOSurfaceRef surface = nullptr;  // null once released
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t generation = 0;
  uint64_t frameToken = 0;

  PreparedProgramPixels() = default;
  ~PreparedProgramPixels() { Release(); }
  PreparedProgramPixels(const PreparedProgramPixels&) = delete;
  PreparedProgramPixels& operator=(const PreparedProgramPixels&) = delete;

  void Release() {
    if (!surface) return;
    IOSurfaceRef held = surface;
    surface = nullptr;
    provider->ReleaseSurface(held, true);
  }
};

// A reader hold without the budget on the surface the committed provider
// shows, taken in the program provider.
struct CommittedReadLease {
  CommittedReadLease(ProviderRef provider, IOSurfaceRef surface) : provider(std::move(provider)), surface(surface) {}
  ~CommittedReadLease() {
    if (surface) provider->ReleaseSurface(surface, false);
  }
  CommittedReadLease(const CommittedReadLease&) = delete;
  CommittedReadLease& operator=(const CommittedReadLease&) = delete;

  ProviderRef provider;
  IOSurfaceRef surface;
};

}  // namespace ProgramCompositor
