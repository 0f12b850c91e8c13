// Test controls of the thumbnail generator.
#pragma once

namespace qrb::sim::thumbnails {

// While on, every request completes with an error.
void FailRequests(bool fail);
// Requests made so far.
unsigned RequestCount();
// Waits until every request made so far has completed.
void WaitIdle();

}  // namespace qrb::sim::thumbnails
