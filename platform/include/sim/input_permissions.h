// Test controls of the input permissions: input monitoring (listen access
// of IOHIDCheckAccess) and accessibility trust, what the user answers when
// asked, and how often the process asked.
#pragma once
#include <optional>

namespace qrb::sim::input_permissions {

// Both granted, no answers pending, no requests counted.
__attribute__((visibility("default"))) void Reset();
// 0 granted, 1 denied, 2 not determined (IOHIDAccessType).
__attribute__((visibility("default"))) void SetInputMonitoring(unsigned access);
// What the user answers when IOHIDRequestAccess asks while not determined.
__attribute__((visibility("default"))) void SetInputMonitoringAnswer(std::optional<bool> grant);
__attribute__((visibility("default"))) void SetAccessibilityTrusted(bool trusted);
// What the user answers to the accessibility prompt.
__attribute__((visibility("default"))) void SetAccessibilityAnswer(std::optional<bool> trust);
__attribute__((visibility("default"))) int InputMonitoringRequests();
__attribute__((visibility("default"))) int AccessibilityPrompts();

}  // namespace qrb::sim::input_permissions
