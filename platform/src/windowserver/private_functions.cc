// Run-time lookup of the private framework functions this layer simulates.
// A handle is the framework's entry in a fixed table; a test can make a
// symbol absent.
#include <CoreFoundation/CoreFoundation.h>
#include <DeckLinkAPI/DeckLinkAPI.h>
#include <sim/private_functions.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "server_state.h"

extern "C" IDeckLinkIterator* qrb_decklink_create_iterator();

namespace {

// CoreDisplay_DisplayCreateInfoDictionary: the registry location of a display
// with an I/O registry entry.
CFDictionaryRef DisplayCreateInfoDictionary(uint32_t displayId) {
  auto display = qrb::windowserver::FindDisplay(displayId);
  if (!display) return nullptr;
  CFMutableDictionaryRef info =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!display->registryPath.empty()) {
    CFStringRef location = CFStringCreateWithCString(nullptr, display->registryPath.c_str(), kCFStringEncodingUTF8);
    CFDictionarySetValue(info, CFSTR("IODisplayLocation"), location);
    CFRelease(location);
  }
  return info;
}

struct Symbol {
  const char* name;
  void* address;
};

struct Framework {
  const char* path;
  Symbol symbols[1];
};

const Framework kFrameworks[] = {
    {"/System/Library/Frameworks/CoreDisplay.framework/CoreDisplay",
     {{"CoreDisplay_DisplayCreateInfoDictionary", reinterpret_cast<void*>(&DisplayCreateInfoDictionary)}}},
    // The capture-card driver's library (simulated in src/decklink).
    {kDeckLinkAPIPath, {{kDeckLinkIteratorEntryPoint, reinterpret_cast<void*>(&qrb_decklink_create_iterator)}}},
};

std::mutex absent_mutex;
std::set<std::string>& Absent() {
  static auto* s = new std::set<std::string>;
  return *s;
}

}  // namespace

extern "C" {

void* qrb_private_dlopen(const char* path, int) {
  if (!path) return nullptr;
  for (const Framework& f : kFrameworks)
    if (std::strcmp(f.path, path) == 0) return const_cast<Framework*>(&f);
  return nullptr;
}

void* qrb_private_dlsym(void* handle, const char* symbol) {
  if (!handle || !symbol) return nullptr;
  {
    std::lock_guard lock(absent_mutex);
    if (Absent().count(symbol)) return nullptr;
  }
  for (const Symbol& s : static_cast<const Framework*>(handle)->symbols)
    if (std::strcmp(s.name, symbol) == 0) return s.address;
  return nullptr;
}

void qrb_sim_private_function_set_available(const char* symbol, bool available) {
  if (!symbol) return;
  std::lock_guard lock(absent_mutex);
  if (available)
    Absent().erase(symbol);
  else
    Absent().insert(symbol);
}

}  // extern "C"
