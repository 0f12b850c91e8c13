// The simulated capture-card driver: its devices, the state of their inputs,
// the calls made to fail, and the driver thread that makes the deliveries.
#pragma once
#include <sim/decklink.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace qrb::decklink_sim {

// One device's input as the driver sees it.
struct InputLine {
  std::mutex mutex;
  std::condition_variable idle;
  sim::decklink::InputState state;
  IDeckLinkInputCallback* callback = nullptr;  // one reference while set
  bool paused = false;
  int delivering = 0;  // callbacks running now
};

struct Device {
  sim::decklink::DeviceSpec spec;
  std::shared_ptr<InputLine> input = std::make_shared<InputLine>();
};

// Whether the next call named `operation` is to fail, and with what.
std::optional<HRESULT> TakeFailure(const char* operation);

// The devices in the iterator's order.
std::vector<std::shared_ptr<Device>> Devices();

// Makes the object for a listed device (one reference for the caller).
IDeckLink* MakeDeckLink(std::shared_ptr<Device> device);

// Runs one arrival on the driver thread: frame and packet objects (owned
// references) or a format-change notice.
struct Delivery {
  std::shared_ptr<InputLine> line;
  IDeckLinkVideoInputFrame* video = nullptr;
  IDeckLinkAudioInputPacket* audio = nullptr;
  IDeckLinkDisplayMode* announced = nullptr;
};
void Queue(Delivery delivery);
void DropQueued();

IDeckLinkDisplayMode* MakeDisplayMode(BMDDisplayMode mode);
IDeckLinkVideoInputFrame* MakeVideoFrame(sim::decklink::VideoFrameSpec spec);
IDeckLinkAudioInputPacket* MakeAudioPacket(sim::decklink::AudioPacketSpec spec);

}  // namespace qrb::decklink_sim
