// Display modes, video frames and audio packets of the simulated cards.
#include "com_object.h"
#include "driver.h"

namespace qrb::decklink_sim {
namespace {

BMDTimeValue Scaled(int64_t microseconds, BMDTimeScale scale) { return microseconds * scale / 1000000; }

class DisplayMode final : public ComObject<IDeckLinkDisplayMode> {
 public:
  explicit DisplayMode(BMDDisplayMode mode) : mode_(mode) {}
  BMDDisplayMode GetDisplayMode() override { return mode_; }

 private:
  BMDDisplayMode mode_;
};

class VideoFrame final : public ComObject<IDeckLinkVideoInputFrame> {
 public:
  explicit VideoFrame(sim::decklink::VideoFrameSpec spec) : spec_(std::move(spec)) {}
  long GetWidth() override { return spec_.width; }
  long GetHeight() override { return spec_.height; }
  long GetRowBytes() override { return spec_.rowBytes; }
  BMDPixelFormat GetPixelFormat() override { return spec_.pixelFormat; }
  BMDFrameFlags GetFlags() override { return spec_.flags; }
  HRESULT GetBytes(void** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = spec_.bytes ? spec_.bytes->data() : nullptr;
    return spec_.bytes ? S_OK : E_FAIL;
  }
  HRESULT GetStreamTime(BMDTimeValue* time, BMDTimeValue* duration, BMDTimeScale scale) override {
    if (!time || !duration) return E_POINTER;
    *time = Scaled(spec_.streamTimeUs, scale);
    *duration = Scaled(spec_.durationUs, scale);
    return S_OK;
  }

 private:
  sim::decklink::VideoFrameSpec spec_;
};

class AudioPacket final : public ComObject<IDeckLinkAudioInputPacket> {
 public:
  explicit AudioPacket(sim::decklink::AudioPacketSpec spec) : spec_(std::move(spec)) {}
  long GetSampleFrameCount() override { return spec_.frames; }
  HRESULT GetBytes(void** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = spec_.bytes ? spec_.bytes->data() : nullptr;
    return spec_.bytes ? S_OK : E_FAIL;
  }
  HRESULT GetPacketTime(BMDTimeValue* time, BMDTimeScale scale) override {
    if (!time) return E_POINTER;
    if (!spec_.packetTimeUs) return E_FAIL;
    *time = Scaled(*spec_.packetTimeUs, scale);
    return S_OK;
  }

 private:
  sim::decklink::AudioPacketSpec spec_;
};

}  // namespace

IDeckLinkDisplayMode* MakeDisplayMode(BMDDisplayMode mode) { return new DisplayMode(mode); }
IDeckLinkVideoInputFrame* MakeVideoFrame(sim::decklink::VideoFrameSpec spec) { return new VideoFrame(std::move(spec)); }
IDeckLinkAudioInputPacket* MakeAudioPacket(sim::decklink::AudioPacketSpec spec) {
  return new AudioPacket(std::move(spec));
}

}  // namespace qrb::decklink_sim
