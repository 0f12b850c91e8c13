// Property listeners and the notification thread "qrb-audio-notify" that
// calls them, one change at a time, in the order the changes happened.
#include <pthread/pthread.h>

#include <algorithm>
#include <deque>

#include "server.h"

namespace qrb::coreaudio {
namespace {

constexpr UInt32 kWildcard = AUDIO_FOURCC('*', '*', '*', '*');

struct Listener {
  AudioObjectID object;
  AudioObjectPropertyAddress address;
  AudioObjectPropertyListenerProc proc;
  void* client;
  uint64_t serial;
};

struct Change {
  AudioObjectID object;
  AudioObjectPropertyAddress address;
};

class Notifier {
 public:
  static Notifier& Get() {
    static Notifier* notifier = new Notifier();  // its thread runs until the process ends
    return *notifier;
  }

  void Queue(const Change& change) {
    std::lock_guard guard(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    changes_.push_back(change);
    wake_.notify_all();
  }

  OSStatus Add(const Listener& listener) {
    std::lock_guard guard(mutex_);
    for (const Listener& l : listeners_)
      if (Same(l, listener)) return kAudioHardwareIllegalOperationError;
    listeners_.push_back(listener);
    listeners_.back().serial = ++serial_;
    return kAudioHardwareNoError;
  }

  OSStatus Remove(const Listener& listener) {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return Same(l, listener); });
    if (it == listeners_.end()) return kAudioHardwareIllegalOperationError;
    uint64_t serial = it->serial;
    listeners_.erase(it);
    // Wait for a call of it in progress, unless that call is ours.
    if (std::this_thread::get_id() != threadId_) done_.wait(lock, [&] { return calling_ != serial; });
    return kAudioHardwareNoError;
  }

 private:
  static bool Same(const Listener& a, const Listener& b) {
    return a.object == b.object && a.address.mSelector == b.address.mSelector &&
           a.address.mScope == b.address.mScope && a.address.mElement == b.address.mElement && a.proc == b.proc &&
           a.client == b.client;
  }
  static bool Matches(const Listener& l, const Change& c) {
    return l.object == c.object && (l.address.mSelector == kWildcard || l.address.mSelector == c.address.mSelector) &&
           (l.address.mScope == kWildcard || l.address.mScope == c.address.mScope);
  }

  void Run() {
    pthread_setname_np("qrb-audio-notify");
    std::unique_lock lock(mutex_);
    threadId_ = std::this_thread::get_id();
    for (;;) {
      wake_.wait(lock, [&] { return !changes_.empty(); });
      Change change = changes_.front();
      changes_.pop_front();
      std::vector<uint64_t> due;
      for (const Listener& l : listeners_)
        if (Matches(l, change)) due.push_back(l.serial);
      for (uint64_t serial : due) {
        auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.serial == serial; });
        if (it == listeners_.end()) continue;  // removed by an earlier call
        Listener l = *it;
        calling_ = serial;
        lock.unlock();
        l.proc(change.object, 1, &change.address, l.client);
        lock.lock();
        calling_ = 0;
        done_.notify_all();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Change> changes_;
  std::vector<Listener> listeners_;
  uint64_t serial_ = 0, calling_ = 0;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace

void NotifyPropertyChanged(AudioObjectID object, AudioObjectPropertySelector selector, AudioObjectPropertyScope scope) {
  Notifier::Get().Queue({object, {selector, scope, kAudioObjectPropertyElementMain}});
}

OSStatus AddListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                     AudioObjectPropertyListenerProc proc, void* client) {
  if (!proc) return kAudioHardwareIllegalOperationError;
  return Notifier::Get().Add({object, address, proc, client, 0});
}

OSStatus RemoveListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                        AudioObjectPropertyListenerProc proc, void* client) {
  return Notifier::Get().Remove({object, address, proc, client, 0});
}

}  // namespace qrb::coreaudio
