// Reference counting shared by the simulated capture-card objects.
#pragma once
#include <DeckLinkAPI/DeckLinkAPI.h>

#include <atomic>

namespace qrb::decklink_sim {

// Implements AddRef and Release for Interface; QueryInterface answers only
// IUnknown unless the object overrides it.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (SameIID(iid, IID_IUnknown)) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    const int left = --refs_;
    if (left == 0) delete this;
    return ULONG(left);
  }

 protected:
  ~ComObject() override = default;

 private:
  std::atomic<int> refs_{1};
};

}  // namespace qrb::decklink_sim
