// Private system functions that code looks up at run time by library path
// and symbol name. The platform layer answers for the private frameworks it
// simulates (and only those); a test can make a function absent so that the
// caller's fallback path runs.
//
// Known functions:
//   "/System/Library/Frameworks/CoreDisplay.framework/CoreDisplay"
//     CoreDisplay_DisplayCreateInfoDictionary: CFDictionaryRef (uint32_t display id),
//     a new dictionary holding "IODisplayLocation" (the display's I/O registry path).
//   "/Library/Frameworks/DeckLinkAPI.framework/DeckLinkAPI"
//     CreateDeckLinkIteratorInstance_0004: the capture-card iterator (see <sim/decklink.h>).
#pragma once

#include <stdbool.h>

extern "C" {
// As dlopen for a private framework path: a handle, or NULL when the
// framework is unknown or made absent. Handles need no closing.
void* qrb_private_dlopen(const char* path, int mode);
// As dlsym on such a handle: the function, or NULL when it is absent.
void* qrb_private_dlsym(void* handle, const char* symbol);

// Test control: while false, the lookup of `symbol` (in any framework) fails.
void qrb_sim_private_function_set_available(const char* symbol, bool available);
bool qrb_sim_private_function_is_available(const char* symbol);

// As dlsym(RTLD_DEFAULT, symbol) for the private functions the layer
// simulates in the global scope (default_symbols.cc): the HID event
// system's IOHIDEventSystemClientCreate, IOHIDEventSystemClientSetMatching,
// IOHIDEventSystemClientCopyServices, IOHIDServiceClientCopyProperty,
// IOHIDServiceClientCopyEvent, IOHIDEventGetFloatValue and IOHIDEventGetSenderID,
// and the window server's CGEventCopyIOHIDEvent. NULL for any
// other name or one made absent.
void* qrb_private_dlsym_default(const char* symbol);
}
