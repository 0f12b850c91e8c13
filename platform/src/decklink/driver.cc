// The simulated capture-card driver: device registry, failures on request,
// the iterator entry point, and the thread that calls the inputs' callbacks.
#include "driver.h"

#include <pthread/pthread.h>

#include <chrono>
#include <map>

#include "com_object.h"

namespace qrb::decklink_sim {
namespace {

struct Driver {
  std::mutex mutex;
  std::vector<std::shared_ptr<Device>> devices;
  std::map<std::string, std::deque<HRESULT>> failures;
  std::condition_variable work, drained;
  std::deque<Delivery> queue;
  bool busy = false;  // a delivery is being made
  bool started = false;
};

Driver& driver() {
  static auto* d = new Driver;  // outlives static destruction at exit
  return *d;
}

void Free(Delivery& d) {
  if (d.video) d.video->Release();
  if (d.audio) d.audio->Release();
  if (d.announced) d.announced->Release();
}

// Calls the input's callback unless its streams are stopped or paused.
void Make(Delivery& d) {
  InputLine& line = *d.line;
  IDeckLinkInputCallback* callback = nullptr;
  {
    std::lock_guard lock(line.mutex);
    if (!line.state.streamsStarted || line.paused || !line.callback) return;
    // Like the hardware, an input sends only what was enabled.
    if (!line.state.videoEnabled && d.video) d.video->Release(), d.video = nullptr;
    if (!line.state.audioEnabled && d.audio) d.audio->Release(), d.audio = nullptr;
    if (!d.video && !d.audio && !d.announced) return;
    callback = line.callback;
    callback->AddRef();
    ++line.delivering;
  }
  if (d.announced) {
    callback->VideoInputFormatChanged(1, d.announced, 0);
  } else {
    callback->VideoInputFrameArrived(d.video, d.audio);
  }
  callback->Release();
  std::lock_guard lock(line.mutex);
  --line.delivering;
  line.idle.notify_all();
}

void RunDriver() {
  pthread_setname_np("qrb-decklink-driver");
  Driver& dr = driver();
  std::unique_lock lock(dr.mutex);
  for (;;) {
    dr.work.wait(lock, [&] { return !dr.queue.empty(); });
    Delivery d = dr.queue.front();
    dr.queue.pop_front();
    dr.busy = true;
    lock.unlock();
    Make(d);
    Free(d);
    lock.lock();
    dr.busy = false;
    if (dr.queue.empty()) dr.drained.notify_all();
  }
}

class Iterator final : public ComObject<IDeckLinkIterator> {
 public:
  explicit Iterator(std::vector<std::shared_ptr<Device>> devices) : devices_(std::move(devices)) {}
  HRESULT Next(IDeckLink** device) override {
    if (!device) return E_POINTER;
    if (next_ >= devices_.size()) {
      *device = nullptr;
      return E_FAIL;
    }
    *device = MakeDeckLink(devices_[next_++]);
    return S_OK;
  }

 private:
  std::vector<std::shared_ptr<Device>> devices_;
  size_t next_ = 0;
};

}  // namespace

std::optional<HRESULT> TakeFailure(const char* operation) {
  Driver& dr = driver();
  std::lock_guard lock(dr.mutex);
  auto it = dr.failures.find(operation);
  if (it == dr.failures.end() || it->second.empty()) return std::nullopt;
  HRESULT result = it->second.front();
  it->second.pop_front();
  return result;
}

std::vector<std::shared_ptr<Device>> Devices() {
  std::lock_guard lock(driver().mutex);
  return driver().devices;
}

void Queue(Delivery delivery) {
  Driver& dr = driver();
  std::lock_guard lock(dr.mutex);
  if (!dr.started) {
    dr.started = true;
    std::thread(RunDriver).detach();
  }
  dr.queue.push_back(std::move(delivery));
  dr.work.notify_one();
}

void DropQueued() {
  std::deque<Delivery> dropped;
  {
    std::lock_guard lock(driver().mutex);
    dropped.swap(driver().queue);
  }
  for (Delivery& d : dropped) Free(d);
}

}  // namespace qrb::decklink_sim

// The library's entry point, found through the framework lookup.
extern "C" IDeckLinkIterator* qrb_decklink_create_iterator() {
  return new qrb::decklink_sim::Iterator(qrb::decklink_sim::Devices());
}

namespace qrb::sim::decklink {

using namespace qrb::decklink_sim;

int AddDevice(const DeviceSpec& spec) {
  auto device = std::make_shared<Device>();
  device->spec = spec;
  std::lock_guard lock(driver().mutex);
  driver().devices.push_back(device);
  return int(driver().devices.size() - 1);
}

void Reset() {
  DropQueued();
  std::lock_guard lock(driver().mutex);
  driver().devices.clear();
  driver().failures.clear();
}

void FailNext(const std::string& operation, HRESULT result, unsigned count) {
  std::lock_guard lock(driver().mutex);
  for (unsigned i = 0; i < count; ++i) driver().failures[operation].push_back(result);
}

namespace {
std::shared_ptr<Device> DeviceAt(int index) {
  std::lock_guard lock(driver().mutex);
  auto& devices = driver().devices;
  return index >= 0 && size_t(index) < devices.size() ? devices[size_t(index)] : nullptr;
}
}  // namespace

std::optional<InputState> StateOf(int index) {
  auto device = DeviceAt(index);
  if (!device) return std::nullopt;
  std::lock_guard lock(device->input->mutex);
  return device->input->state;
}

void Deliver(int index, std::optional<VideoFrameSpec> video, std::optional<AudioPacketSpec> audio) {
  auto device = DeviceAt(index);
  if (!device) return;
  Queue(Delivery{.line = device->input,
                 .video = video ? MakeVideoFrame(std::move(*video)) : nullptr,
                 .audio = audio ? MakeAudioPacket(std::move(*audio)) : nullptr});
}

void AnnounceFormat(int index, BMDDisplayMode mode) {
  auto device = DeviceAt(index);
  if (device) Queue(Delivery{.line = device->input, .announced = MakeDisplayMode(mode)});
}

bool WaitDelivered(double seconds) {
  Driver& dr = driver();
  std::unique_lock lock(dr.mutex);
  return dr.drained.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return dr.queue.empty() && !dr.busy; });
}

}  // namespace qrb::sim::decklink
