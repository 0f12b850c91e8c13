#include "decklink_devices.h"

#include <dlfcn.h>
#include <sim/private_functions.h>

namespace qrb::decklink {
namespace {

// Loaded once: an API installed later is seen after a restart.
CreateDeckLinkIteratorFunction IteratorEntryPoint() {
  static const CreateDeckLinkIteratorFunction entry = [] {
    void* library = qrb_private_dlopen(kDeckLinkAPIPath, RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<CreateDeckLinkIteratorFunction>(qrb_private_dlsym(library, kDeckLinkIteratorEntryPoint))
                   : nullptr;
  }();
  return entry;
}

std::string Utf8Name(IDeckLink* device) {
  CFStringRef name = nullptr;
  if (device->GetDisplayName(&name) != S_OK || !name) return {};
  char buffer[256] = {};
  const bool converted = CFStringGetCString(name, buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(name);
  return converted ? std::string(buffer) : std::string();
}

// The listing of one device, or an empty id when it is skipped.
Device Describe(ComRef<IDeckLink> device) {
  auto attributes = ComRef<IDeckLinkProfileAttributes>::Query(device.get(), IID_IDeckLinkProfileAttributes);
  auto input = ComRef<IDeckLinkInput>::Query(device.get(), IID_IDeckLinkInput);
  if (!attributes || !input) return {};
  int64_t value = 0;
  std::string id;
  if (attributes->GetInt(BMDDeckLinkPersistentID, &value) == S_OK) {
    id = "decklink:" + std::to_string(value);
  } else if (attributes->GetInt(BMDDeckLinkTopologicalID, &value) == S_OK) {
    id = "decklink:" + std::to_string(-value);
  } else {
    return {};
  }
  int64_t channels = 0;
  if (attributes->GetInt(BMDDeckLinkMaximumAudioChannels, &channels) != S_OK) channels = 0;
  std::string name = Utf8Name(device.get());
  if (name.empty()) return {};
  return Device{.id = std::move(id), .name = std::move(name), .device = std::move(device), .embeddedAudio = channels > 1};
}

}  // namespace

std::vector<Device> EnumerateDevices() {
  std::vector<Device> devices;
  CreateDeckLinkIteratorFunction entry = IteratorEntryPoint();
  ComRef<IDeckLinkIterator> iterator(entry ? entry() : nullptr);
  if (!iterator) return devices;
  for (IDeckLink* next = nullptr; iterator->Next(&next) == S_OK && next; next = nullptr) {
    Device d = Describe(ComRef<IDeckLink>(next));
    if (!d.id.empty()) devices.push_back(std::move(d));
  }
  return devices;
}

}  // namespace qrb::decklink
