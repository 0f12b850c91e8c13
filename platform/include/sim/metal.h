// Test controls of the simulated GPU: make its failures happen on request.
#pragma once
#include <cstdint>
#include <string>

namespace sim::metal {

// While false, MTLCreateSystemDefaultDevice returns null.
void SetDeviceAvailable(bool available);
// The next `count` committed command buffers end with status error and the
// given error code (MTL::CommandBufferError), without running their work.
void FailNextCommandBuffers(unsigned count, std::int64_t code = 1);
// The next `count` texture creations (plain or over an IOSurface) return null.
void FailNextTextureCreations(unsigned count);
// The next `count` library compiles fail with a compile error.
void FailNextLibraryCompiles(unsigned count);
// Clears every pending failure and makes the device available again.
void ResetFaults();

// While held, committed command buffers wait without running; released,
// they run in commit order. ResetFaults does not release them.
void HoldCommandBuffers(bool held);

// Command buffers committed so far in this process.
std::uint64_t CommittedCommandBuffers();

}  // namespace sim::metal
