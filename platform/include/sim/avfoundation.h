// Test controls for the sample-buffer audio renderers: what each live
// renderer played (its recorded sink), its settings and counters, and
// posting the renderer notifications the system would send.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::avfoundation {

struct PlayedBuffer {
  int64_t ptsNs;  // on the synchronizer's timeline
  int64_t frames;
  std::vector<uint8_t> bytes;
};

struct RendererRecord {
  std::string deviceUID;
  float volume = 1;
  bool muted = false;
  bool requesting = false;   // has a request block
  size_t requests = 0;       // calls of the request block so far
  size_t flushes = 0;
  int64_t queuedFrames = 0;  // enqueued, not yet played
  std::vector<PlayedBuffer> played;
};

// Renderers alive now, in creation order.
size_t LiveRendererCount();
// A copy of renderer `index`'s record; an empty record past the end.
RendererRecord Renderer(size_t index);

// Holds every synchronizer's timeline where it is, whatever its rate, until
// released; afterwards the timelines go on from there.
void HoldTimelines(bool hold);

// Posts the renderer notification for every live renderer, as the system
// does when the output configuration changes or it flushed the renderer.
void PostOutputConfigurationChange();
void PostFlushedAutomatically();

}  // namespace sim::avfoundation
