// Look-ups of private functions by name in the process's global scope.
#include <sim/private_functions.h>

namespace qrb::iokit {
void* HidEventSystemSymbol(const char* name);  // iokit/hid_event_system.cc
}
namespace qrb::cg {
void* EventTapSymbol(const char* name);  // coregraphics/event_taps.cc
}

extern "C" void* qrb_private_dlsym_default(const char* symbol) {
  if (!symbol || !qrb_sim_private_function_is_available(symbol)) return nullptr;
  if (void* f = qrb::cg::EventTapSymbol(symbol)) return f;
  return qrb::iokit::HidEventSystemSymbol(symbol);
}
