#include "decklink_input.h"

#include <chrono>
#include <utility>

#include "capture_card_error.h"
#include "uyvy_conversion.h"

namespace qrb::decklink {
namespace {

constexpr BMDTimeScale kMicroseconds = 1000000;
constexpr long kMaxAudioFrames = 4800;

bool IsRepairMode(BMDDisplayMode mode) {
  return mode == bmdModeHD1080p50 || mode == bmdModeHD1080p5994 || mode == bmdModeHD1080p6000;
}

int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         1000;
}

// The one device whose picture this input repairs: the HDMI input of an
// "UltraStudio Recorder 3G".
bool IsRepairCandidate(IDeckLink* device) {
  CFStringRef model = nullptr;
  if (device->GetModelName(&model) != S_OK || !model) return false;
  char name[256] = {};
  const bool isRecorder = CFStringGetCString(model, name, sizeof name, kCFStringEncodingUTF8) &&
                          std::string(name) == "UltraStudio Recorder 3G";
  CFRelease(model);
  auto configuration = ComRef<IDeckLinkConfiguration>::Query(device, IID_IDeckLinkConfiguration);
  int64_t connection = 0;
  return isRecorder && configuration &&
         configuration->GetInt(bmdDeckLinkConfigVideoInputConnection, &connection) == S_OK &&
         connection == bmdVideoConnectionHDMI;
}

// A frame converted outside the lock, or nothing when it is unusable.
std::optional<Video> Convert(IDeckLinkVideoInputFrame* frame) {
  void* bytes = nullptr;
  const long w = frame->GetWidth(), h = frame->GetHeight(), rowBytes = frame->GetRowBytes();
  if (frame->GetPixelFormat() != bmdFormat8BitYUV || frame->GetBytes(&bytes) != S_OK || !bytes ||
      !IsConvertibleGeometry(w, h, rowBytes)) {
    return std::nullopt;
  }
  BMDTimeValue time = 0, duration = 0;
  frame->GetStreamTime(&time, &duration, kMicroseconds);
  return Video{.width = uint32_t(w),
               .height = int32_t(h),
               .timestamp = time,
               .duration = duration,
               .data = ConvertUyvyToPlanar(static_cast<const uint8_t*>(bytes), w, h, rowBytes)};
}

std::optional<Audio> Copy(IDeckLinkAudioInputPacket* packet) {
  void* bytes = nullptr;
  const long frames = packet->GetSampleFrameCount();
  BMDTimeValue time = 0;
  if (packet->GetBytes(&bytes) != S_OK || !bytes || frames < 1 || frames > kMaxAudioFrames ||
      packet->GetPacketTime(&time, kMicroseconds) != S_OK) {
    return std::nullopt;
  }
  const auto* begin = static_cast<const uint8_t*>(bytes);
  return Audio{.timestamp = time, .frames = uint32_t(frames), .data = {begin, begin + frames * 4}};
}

}  // namespace

Input* Input::Open(const Device& device, HRESULT* result) {
  Input* in = new Input();
  in->input = ComRef<IDeckLinkInput>::Query(device.device.get(), IID_IDeckLinkInput);
  in->repairCandidate = IsRepairCandidate(device.device.get());
  auto attributes = ComRef<IDeckLinkProfileAttributes>::Query(device.device.get(), IID_IDeckLinkProfileAttributes);
  bool detects = false;
  if (attributes && attributes->GetFlag(BMDDeckLinkSupportsInputFormatDetection, &detects) == S_OK && detects) {
    in->videoInputFlags = bmdVideoInputEnableFormatDetection;
  }
  int64_t detected = bmdModeUnknown;
  auto status = ComRef<IDeckLinkStatus>::Query(device.device.get(), IID_IDeckLinkStatus);
  if (status) status->GetInt(bmdDeckLinkStatusDetectedVideoInputMode, &detected);
  if (in->input) in->ChooseMode(in->input.get(), BMDDisplayMode(detected));

  *result = !in->input || in->mode == bmdModeUnknown ? E_FAIL : in->StartStreaming(device.embeddedAudio);
  if (*result != S_OK) {
    StopInput(in);
    return nullptr;
  }
  return in;
}

// The detected mode when the device lists it, else 1080p50 when listed,
// else the first listed mode.
void Input::ChooseMode(IDeckLinkInput* device, BMDDisplayMode detected) {
  IDeckLinkDisplayModeIterator* raw = nullptr;
  if (device->GetDisplayModeIterator(&raw) != S_OK || !raw) return;
  ComRef<IDeckLinkDisplayModeIterator> modes(raw);
  for (IDeckLinkDisplayMode* next = nullptr; modes->Next(&next) == S_OK && next; next = nullptr) {
    const BMDDisplayMode code = next->GetDisplayMode();
    next->Release();
    if (mode == bmdModeUnknown || code == bmdModeHD1080p50) mode = code;
    if (code == detected) {
      mode = code;
      break;
    }
  }
  repairEnabled = repairCandidate && IsRepairMode(mode);
}

HRESULT Input::StartStreaming(bool embeddedAudio) {
  HRESULT r = input->EnableVideoInput(mode, bmdFormat8BitYUV, videoInputFlags);
  if (r != S_OK) return r;
  videoEnabled = true;
  if (embeddedAudio) {
    if ((r = input->EnableAudioInput(bmdAudioSampleRate48kHz, bmdAudioSampleType16bitInteger, 2)) != S_OK) return r;
    audioEnabled = true;
  }
  if ((r = input->SetCallback(this)) != S_OK) return r;
  callbackSet = true;
  if ((r = input->StartStreams()) != S_OK) return r;
  streamsStarted = true;
  return S_OK;
}

void Input::StopInput(Input* in) {
  if (in->input) {
    if (in->streamsStarted) in->input->StopStreams();
    if (in->callbackSet) in->input->SetCallback(nullptr);
    if (in->audioEnabled) in->input->DisableAudioInput();
    if (in->videoEnabled) in->input->DisableVideoInput();
    in->input.reset();
  }
  in->Release();  // the API may still hold the callback's reference
}

Input::~Input() = default;

HRESULT Input::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (SameIID(iid, IID_IDeckLinkInputCallback) || SameIID(iid, IID_IUnknown)) {
    *out = this;
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG Input::AddRef() { return ULONG(refCount.fetch_add(1) + 1); }

ULONG Input::Release() {
  const int32_t left = refCount.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return ULONG(left);
}

HRESULT Input::VideoInputFormatChanged(BMDVideoInputFormatChangedEvents, IDeckLinkDisplayMode* newMode,
                                       BMDDetectedVideoInputFormatFlags) {
  if (newMode) pendingMode.store(newMode->GetDisplayMode());
  return S_OK;
}

HRESULT Input::VideoInputFrameArrived(IDeckLinkVideoInputFrame* frame, IDeckLinkAudioInputPacket* packet) {
  const bool noSource = frame && (frame->GetFlags() & bmdFrameHasNoInputSource);
  std::optional<Video> converted = frame && !noSource ? Convert(frame) : std::nullopt;
  std::optional<Audio> copied = packet ? Copy(packet) : std::nullopt;

  std::lock_guard lock(mutex);
  if (noSource) ++noSignal;
  if (converted) {
    converted->timestamp = StampLocked(converted->timestamp);
    ++received;
    TakeConvertedLocked(std::move(*converted));
  } else if (frame) {
    TakeUnusableLocked();
  }
  if (copied) {
    copied->timestamp = StampLocked(copied->timestamp);
    if (audio.size() >= kMaxQueuedAudio) audio.pop_front();
    audio.push_back(std::move(*copied));
  }
  return S_OK;
}

// Stream time on the host's steady clock; the offset is fixed by the first
// frame or packet.
int64_t Input::StampLocked(int64_t streamTimeUs) {
  if (!timeOffsetFixed) {
    timeOffsetUs = SteadyMicroseconds() - streamTimeUs;
    timeOffsetFixed = true;
  }
  return streamTimeUs + timeOffsetUs;
}

void Input::MakeReadableLocked(Video frame) {
  if (frame.repaired) ++repairedFrames;
  video = std::move(frame);
}

// With the repair on, the readable frame is the one that arrived two frame
// periods earlier.
void Input::TakeConvertedLocked(Video frame) {
  if (!repairEnabled) {
    video = std::move(frame);
    return;
  }
  Video emitted = repair.push(std::move(frame));
  if (!emitted.has_data()) return;
  Video waiting = std::move(repairOutput);
  repairOutput = std::move(emitted);
  if (waiting.has_data()) MakeReadableLocked(std::move(waiting));
}

// An unusable frame ends the repair's run: what it holds becomes readable.
void Input::TakeUnusableLocked() {
  if (!repairEnabled) return;
  Video held = repair.TakeHeldAndReset();
  if (held.has_data()) {
    MakeReadableLocked(std::move(held));
  } else if (repairOutput.has_data()) {
    MakeReadableLocked(std::move(repairOutput));
  }
  repairOutput = {};
}

void Input::SwitchFormat(BMDDisplayMode next) {
  HRESULT r = input->PauseStreams();
  if (r == S_OK) {
    std::lock_guard lock(mutex);
    video = {};
    repair = BlackFrameRepair{};
    repairEnabled = repairCandidate && IsRepairMode(next);
    repairOutput = {};
    audio.clear();
    timeOffsetFixed = false;
  }
  if (r == S_OK) r = input->EnableVideoInput(next, bmdFormat8BitYUV, videoInputFlags);
  if (r == S_OK) r = input->FlushStreams();
  if (r == S_OK) r = input->StartStreams();
  if (r != S_OK) {
    // Tried again by the next read unless a newer format has been announced,
    // so one failed switch does not leave the capture stopped.
    BMDDisplayMode none = bmdModeUnknown;
    pendingMode.compare_exchange_strong(none, next);
    throw CaptureCardError("DeckLink не переключил входной формат", r);
  }
  mode = next;
}

ReadOut Input::Read(bool takeVideo, bool takeAudio) {
  const BMDDisplayMode announced = pendingMode.exchange(bmdModeUnknown);
  if (announced != bmdModeUnknown && announced != mode && input) SwitchFormat(announced);

  ReadOut out;
  std::lock_guard lock(mutex);
  if (takeVideo && video.has_data()) out.video = std::exchange(video, Video{});
  if (takeAudio) {
    out.audio.assign(std::make_move_iterator(audio.begin()), std::make_move_iterator(audio.end()));
    audio.clear();
  }
  out.mode = mode;
  out.repairEnabled = repairEnabled;
  out.received = received;
  out.noSignal = noSignal;
  out.repairedFrames = repairedFrames;
  return out;
}

}  // namespace qrb::decklink
