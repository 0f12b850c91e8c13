// Test controls of the permissions a user grants or refuses.
#pragma once

namespace sim::permissions {

// What the user answers when asked for screen capture (default: allow), and
// forgetting an earlier answer.
__attribute__((visibility("default"))) void SetScreenCaptureAnswer(bool allow);
__attribute__((visibility("default"))) void ResetScreenCaptureAccess();

}  // namespace sim::permissions
