#include "window_handle.h"

#include <cstring>

namespace studio_window {

const void* PointerFromBytes(const uint8_t* bytes, size_t length) {
  if (!bytes || length < 8) return nullptr;
  uint64_t value = 0;
  std::memcpy(&value, bytes, 8);
  return reinterpret_cast<const void*>(uintptr_t(value));
}

HandleWindow WindowFromHandle(const uint8_t* bytes, size_t length) {
  if (!bytes || length < 8) return {.error = HandleError::kTooShort};
  NS::View* view = NS::View::fromHandle(PointerFromBytes(bytes, length));
  if (!view) return {.error = HandleError::kNotAView};
  return {.window = view->window()};
}

}  // namespace studio_window
