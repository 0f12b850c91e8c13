// Test controls of the simulated capture cards: which devices exist, what
// their inputs report, which calls fail, and what they send. Deliveries go to
// the input's callback on the driver's own thread ("qrb-decklink-driver"),
// only while the input's streams run.
#pragma once
#include <DeckLinkAPI/DeckLinkAPI.h>

#include <optional>
#include <string>
#include <vector>

namespace qrb::sim::decklink {

struct DeviceSpec {
  std::optional<int64_t> persistentId;
  std::optional<int64_t> topologicalId;
  std::string displayName = "DeckLink Mini Recorder";
  std::string modelName = "DeckLink Mini Recorder";
  bool hasInput = true;
  bool hasAttributes = true;
  int64_t maxAudioChannels = 2;
  bool formatDetection = true;
  std::optional<int64_t> videoInputConnection;  // 'vicn'; absent: GetInt fails
  std::vector<BMDDisplayMode> displayModes = {bmdModeHD1080p50, bmdModeHD1080p5994, bmdModeHD1080p6000};
  std::optional<BMDDisplayMode> detectedMode;  // 'dvim'; absent: GetInt fails
};

// Adds a device at the end of the iterator's order; returns its index.
int AddDevice(const DeviceSpec& spec);
// Removes every device and pending failure (inputs still held keep working
// until released) and drops queued deliveries.
void Reset();

// The next `count` calls named `operation` ("EnableVideoInput",
// "EnableAudioInput", "SetCallback", "StartStreams", "PauseStreams",
// "FlushStreams") on any device fail with `result`.
void FailNext(const std::string& operation, HRESULT result, unsigned count = 1);

struct InputState {
  bool videoEnabled = false, audioEnabled = false, callbackSet = false, streamsStarted = false;
  BMDDisplayMode videoMode = 0;
  BMDPixelFormat pixelFormat = 0;
  BMDVideoInputFlags videoFlags = 0;
  BMDAudioSampleRate audioRate = 0;
  BMDAudioSampleType audioType = 0;
  uint32_t audioChannels = 0;
  std::vector<std::string> calls;  // every input call made, in order
};
std::optional<InputState> StateOf(int device);

struct VideoFrameSpec {
  long width = 0, height = 0, rowBytes = 0;
  BMDPixelFormat pixelFormat = bmdFormat8BitYUV;
  BMDFrameFlags flags = 0;
  std::optional<std::vector<uint8_t>> bytes;  // absent: GetBytes fails
  int64_t streamTimeUs = 0, durationUs = 0;
};

struct AudioPacketSpec {
  long frames = 0;
  std::optional<std::vector<uint8_t>> bytes;  // absent: GetBytes fails
  std::optional<int64_t> packetTimeUs;        // absent: GetPacketTime fails
};

// Queues one arrival (a frame, a packet or both) for the device's callback.
void Deliver(int device, std::optional<VideoFrameSpec> video, std::optional<AudioPacketSpec> audio);
// Queues a format-change notice with the new display mode.
void AnnounceFormat(int device, BMDDisplayMode mode);
// Waits until every queued delivery has been made or dropped.
bool WaitDelivered(double seconds);

}  // namespace qrb::sim::decklink
