// Test controls of the simulated user defaults.
#pragma once

namespace qrb::sim::user_defaults {

// Every key unset.
void Reset();

}  // namespace qrb::sim::user_defaults
