// The interfaces of one simulated capture card: the device with its
// attributes, configuration and status, and its input.
#include "com_object.h"
#include "driver.h"

namespace qrb::decklink_sim {
namespace {

using sim::decklink::DeviceSpec;

HRESULT Answer(std::optional<int64_t> value, int64_t* out) {
  if (!out) return E_POINTER;
  if (!value) return E_FAIL;
  *out = *value;
  return S_OK;
}

class Attributes final : public ComObject<IDeckLinkProfileAttributes> {
 public:
  explicit Attributes(std::shared_ptr<Device> d) : device_(std::move(d)) {}
  HRESULT GetFlag(BMDDeckLinkAttributeID id, bool* value) override {
    if (!value) return E_POINTER;
    if (id != BMDDeckLinkSupportsInputFormatDetection) return E_FAIL;
    *value = device_->spec.formatDetection;
    return S_OK;
  }
  HRESULT GetInt(BMDDeckLinkAttributeID id, int64_t* value) override {
    const DeviceSpec& s = device_->spec;
    if (id == BMDDeckLinkPersistentID) return Answer(s.persistentId, value);
    if (id == BMDDeckLinkTopologicalID) return Answer(s.topologicalId, value);
    if (id == BMDDeckLinkMaximumAudioChannels) return Answer(s.maxAudioChannels, value);
    return Answer(std::nullopt, value);
  }

 private:
  std::shared_ptr<Device> device_;
};

class Configuration final : public ComObject<IDeckLinkConfiguration> {
 public:
  explicit Configuration(std::shared_ptr<Device> d) : device_(std::move(d)) {}
  HRESULT GetInt(BMDDeckLinkConfigurationID id, int64_t* value) override {
    return Answer(id == bmdDeckLinkConfigVideoInputConnection ? device_->spec.videoInputConnection : std::nullopt,
                  value);
  }

 private:
  std::shared_ptr<Device> device_;
};

class Status final : public ComObject<IDeckLinkStatus> {
 public:
  explicit Status(std::shared_ptr<Device> d) : device_(std::move(d)) {}
  HRESULT GetInt(BMDDeckLinkStatusID id, int64_t* value) override {
    const auto& detected = device_->spec.detectedMode;
    return Answer(id == bmdDeckLinkStatusDetectedVideoInputMode && detected ? std::optional<int64_t>(*detected)
                                                                            : std::nullopt,
                  value);
  }

 private:
  std::shared_ptr<Device> device_;
};

class DisplayModeIterator final : public ComObject<IDeckLinkDisplayModeIterator> {
 public:
  explicit DisplayModeIterator(std::vector<BMDDisplayMode> modes) : modes_(std::move(modes)) {}
  HRESULT Next(IDeckLinkDisplayMode** mode) override {
    if (!mode) return E_POINTER;
    if (next_ >= modes_.size()) {
      *mode = nullptr;
      return E_FAIL;
    }
    *mode = MakeDisplayMode(modes_[next_++]);
    return S_OK;
  }

 private:
  std::vector<BMDDisplayMode> modes_;
  size_t next_ = 0;
};

class Input final : public ComObject<IDeckLinkInput> {
 public:
  explicit Input(std::shared_ptr<Device> d) : device_(std::move(d)), line_(device_->input) {}

  HRESULT GetDisplayModeIterator(IDeckLinkDisplayModeIterator** iterator) override {
    if (!iterator) return E_POINTER;
    *iterator = new DisplayModeIterator(device_->spec.displayModes);
    return S_OK;
  }
  HRESULT EnableVideoInput(BMDDisplayMode mode, BMDPixelFormat format, BMDVideoInputFlags flags) override {
    return Call("EnableVideoInput", [&](auto& s) {
      s.videoEnabled = true;
      s.videoMode = mode;
      s.pixelFormat = format;
      s.videoFlags = flags;
    });
  }
  HRESULT DisableVideoInput() override { return Call("DisableVideoInput", [](auto& s) { s.videoEnabled = false; }); }
  HRESULT EnableAudioInput(BMDAudioSampleRate rate, BMDAudioSampleType type, uint32_t channels) override {
    return Call("EnableAudioInput", [&](auto& s) {
      s.audioEnabled = true;
      s.audioRate = rate;
      s.audioType = type;
      s.audioChannels = channels;
    });
  }
  HRESULT DisableAudioInput() override { return Call("DisableAudioInput", [](auto& s) { s.audioEnabled = false; }); }
  HRESULT StartStreams() override {
    return Call("StartStreams", [&](auto& s) {
      s.streamsStarted = true;
      line_->paused = false;
    });
  }
  HRESULT PauseStreams() override { return Call("PauseStreams", [&](auto&) { line_->paused = true; }); }
  HRESULT FlushStreams() override { return Call("FlushStreams", [](auto&) {}); }
  // Returns once no callback of this input is running.
  HRESULT StopStreams() override {
    HRESULT result = Call("StopStreams", [](auto& s) { s.streamsStarted = false; });
    std::unique_lock lock(line_->mutex);
    line_->idle.wait(lock, [&] { return line_->delivering == 0; });
    return result;
  }
  HRESULT SetCallback(IDeckLinkInputCallback* callback) override {
    IDeckLinkInputCallback* previous = nullptr;
    HRESULT result = Call("SetCallback", [&](auto& s) {
      if (callback) callback->AddRef();
      previous = line_->callback;
      line_->callback = callback;
      s.callbackSet = callback != nullptr;
    });
    if (previous) previous->Release();
    return result;
  }

 private:
  template <class Change>
  HRESULT Call(const char* name, Change&& change) {
    std::optional<HRESULT> failure = TakeFailure(name);
    std::lock_guard lock(line_->mutex);
    line_->state.calls.emplace_back(name);
    if (failure) return *failure;
    change(line_->state);
    return S_OK;
  }

  std::shared_ptr<Device> device_;
  std::shared_ptr<InputLine> line_;
};

class DeckLink final : public ComObject<IDeckLink> {
 public:
  explicit DeckLink(std::shared_ptr<Device> d) : device_(std::move(d)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    const DeviceSpec& s = device_->spec;
    *out = nullptr;
    if (SameIID(iid, IID_IDeckLinkProfileAttributes) && s.hasAttributes) *out = new Attributes(device_);
    if (SameIID(iid, IID_IDeckLinkInput) && s.hasInput) *out = new Input(device_);
    if (SameIID(iid, IID_IDeckLinkConfiguration)) *out = new Configuration(device_);
    if (SameIID(iid, IID_IDeckLinkStatus)) *out = new Status(device_);
    if (*out) return S_OK;
    return ComObject<IDeckLink>::QueryInterface(iid, out);
  }
  HRESULT GetModelName(CFStringRef* name) override { return Name(device_->spec.modelName, name); }
  HRESULT GetDisplayName(CFStringRef* name) override { return Name(device_->spec.displayName, name); }

 private:
  static HRESULT Name(const std::string& text, CFStringRef* name) {
    if (!name) return E_POINTER;
    *name = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    return *name ? S_OK : E_FAIL;
  }

  std::shared_ptr<Device> device_;
};

}  // namespace

IDeckLink* MakeDeckLink(std::shared_ptr<Device> device) { return new DeckLink(std::move(device)); }

}  // namespace qrb::decklink_sim
