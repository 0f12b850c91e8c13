// One opened capture-card input: the API's callback object. Frames arrive
// on the API's threads, are converted to planar 4:2:2 at once and wait,
// newest only, with up to 12 audio packets, until the host reads them.
#pragma once
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "black_frame_repair.h"
#include "decklink_devices.h"

namespace qrb::decklink {

constexpr size_t kMaxQueuedAudio = 12;

struct ReadOut {
  BMDDisplayMode mode = bmdModeUnknown;
  uint64_t received = 0, noSignal = 0, repairedFrames = 0;
  bool repairEnabled = false;
  std::optional<Video> video;
  std::vector<Audio> audio;
};

class Input final : public IDeckLinkInputCallback {
 public:
  // Opens the device's input in its chosen mode with '2vuy' video and, when
  // the device has embedded audio, 48 kHz 16-bit stereo. On failure returns
  // null with the HRESULT, having undone what it switched on.
  static Input* Open(const Device& device, HRESULT* result);
  // Undoes exactly what Open switched on, then drops the opener's reference.
  static void StopInput(Input* input);

  // Applies an announced format change, then moves out what is waiting.
  // Throws CaptureCardError when the change cannot be applied.
  ReadOut Read(bool takeVideo, bool takeAudio);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT VideoInputFormatChanged(BMDVideoInputFormatChangedEvents events, IDeckLinkDisplayMode* mode,
                                  BMDDetectedVideoInputFormatFlags flags) override;
  HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame* video, IDeckLinkAudioInputPacket* audio) override;

 private:
  Input() = default;
  ~Input() override;

  void ChooseMode(IDeckLinkInput* input, BMDDisplayMode detected);
  HRESULT StartStreaming(bool embeddedAudio);
  void SwitchFormat(BMDDisplayMode mode);
  int64_t StampLocked(int64_t streamTimeUs);
  void TakeConvertedLocked(Video frame);
  void TakeUnusableLocked();
  void MakeReadableLocked(Video frame);

  std::atomic<int32_t> refCount{1};
  ComRef<IDeckLinkInput> input;
  BMDVideoInputFlags videoInputFlags = 0;
  std::atomic<BMDDisplayMode> pendingMode{bmdModeUnknown};
  BMDDisplayMode mode = bmdModeUnknown;

  std::mutex mutex;
  Video video;
  BlackFrameRepair repair;
  bool repairCandidate = false;
  bool repairEnabled = false;
  Video repairOutput;
  std::deque<Audio> audio;
  int64_t timeOffsetUs = 0;
  bool timeOffsetFixed = false;
  bool audioEnabled = false, videoEnabled = false, callbackSet = false, streamsStarted = false;
  uint64_t received = 0;
  uint64_t noSignal = 0;
  uint64_t repairedFrames = 0;
};

struct StopInputDeleter {
  void operator()(Input* input) const { Input::StopInput(input); }
};

}  // namespace qrb::decklink
