// The capture devices the DeckLink API lists, asked afresh on every call.
// The API library is loaded once per process at its installed place; when
// it is not installed there are no devices.
#pragma once
#include <DeckLinkAPI/DeckLinkAPI.h>

#include <string>
#include <vector>

namespace qrb::decklink {

// A COM reference released when it goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}
  ComRef(ComRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComRef& operator=(ComRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~ComRef() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // The interface `iid` of `object`, or an empty reference.
  static ComRef Query(IUnknown* object, const REFIID& iid) {
    void* out = nullptr;
    if (!object || object->QueryInterface(iid, &out) != S_OK) return {};
    return ComRef(static_cast<T*>(out));
  }

 private:
  T* p_ = nullptr;
};

struct Device {
  std::string id;  // "decklink:<persistent id>" or "decklink:-<topological id>"
  std::string name;
  ComRef<IDeckLink> device;
  bool embeddedAudio = false;
};

std::vector<Device> EnumerateDevices();

}  // namespace qrb::decklink
