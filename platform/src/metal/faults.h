// Pending failures the tests asked for (sim/metal.h).
#pragma once
#include <cstdint>

namespace MTL::detail {

bool DeviceAvailable();
// Each takes one pending failure, if any.
bool TakeCommandBufferFailure(std::int64_t* code);
bool TakeTextureFailure();
bool TakeLibraryFailure();
void CountCommit();
// Holds or resumes the GPU timeline (command_buffer.cc).
void HoldTimeline(bool held);

}  // namespace MTL::detail
